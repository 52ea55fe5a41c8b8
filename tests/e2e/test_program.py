"""The real Brontavi_SET binary, used as a technician uses it: typed into and
clicked under Xvfb, read through the accessibility tree, talking to the
device imitation at 192.168.1.222:80 inside a private network namespace."""

import contextlib
import os
import subprocess
import tempfile
import time
import unittest

import pyatspi

from cases import CaseTable, add_case_tests
from texts import MAC_FIELD_NAMES, OCTET_FIELD_NAMES, SET_BUTTON, TITLE
from desktop import (PATIENCE, Desktop, DesktopTestCase, Watched, application_of, descendants,
                     device_imitation, extents_of, find, find_notice, notice_of, text_of,
                     wait_for)

PROGRAM = os.environ["BRONTAVI_PROGRAM"]
INPUT_PROBE = os.environ["BRONTAVI_INPUT_PROBE"]
DESKTOP_ENTRY = os.path.join(os.path.dirname(__file__), "..", "..", "packaging",
                             "example.harvendel.BrontaviSet.desktop")
# Qt's own text for the notices' button, in Simplified Chinese like the rest.
NOTICE_BUTTON = "确定"

FIELD_NAMES = OCTET_FIELD_NAMES + MAC_FIELD_NAMES


# The least contrast of each text against the window: what the design gives
# it with Windows' standard colours.
DESIGNED_CONTRAST = {
    "欢迎使用HarvendelBrontavi以太网转换器": 1.66,
    "harvendel.example": 2.42, "(0..255)": 2.42, "两位十六进制数": 2.42,
    "Brontavi 转换器IP :": 4.06, "Brontavi 转换器MAC:": 4.06,
}


def relative_luminance(pixel):
    def linear(channel):
        value = channel / 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(c) for c in pixel)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def contrast(first, second):
    a, b = sorted((relative_luminance(first) + 0.05, relative_luminance(second) + 0.05))
    return b / a


def text_contrast(screenshot, box):
    """The contrast of a text with its background in a box of a screenshot:
    the background is the box's commonest colour, the text its pixel that
    stands out most from it (the fully inked one)."""
    x, y, width, height = box
    raw = subprocess.run(["convert", screenshot, "-crop", f"{width}x{height}+{x}+{y}",
                          "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True,
                         timeout=PATIENCE).stdout
    pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
    background = max(set(pixels), key=pixels.count)
    return max(contrast(pixel, background) for pixel in pixels)


class ProgramSession(DesktopTestCase):
    """The program on a display with a window manager, its window found over AT-SPI."""

    WITH_WINDOW_MANAGER = True

    @contextlib.contextmanager
    def session(self, mode="ok", arguments=(), network="loopback"):
        """The device in the given mode (None: no device at all), across the
        given network, and the program with its window; always ends both."""
        self.program = None
        with device_imitation(self, mode, network), tempfile.TemporaryFile(mode="w+") as program_errors:
            try:
                process = subprocess.Popen([PROGRAM, *arguments], env=self.desktop.environment(),
                                           stderr=program_errors)
                self.program = Watched(process, program_errors)
                self.app = application_of(self.program)
                self.window = self.wait(lambda: find(self.app, TITLE), "the window")
                yield
            finally:
                if self.program and self.program.process.poll() is None:
                    self.program.process.kill()
                    self.program.process.wait()
                program_errors.seek(0)
                errors = program_errors.read()
                # A sanitizer's report, or anything else the program complained of.
                if "Sanitizer" in errors or "runtime error" in errors:
                    self.fail("the program reported:\n" + errors)

    def field(self, index):
        return find(self.window, FIELD_NAMES[index], pyatspi.ROLE_TEXT)

    def button(self):
        return find(self.window, SET_BUTTON, pyatspi.ROLE_PUSH_BUTTON)

    def label_contrasts(self):
        """Each label's text and the contrast it has on the screen."""
        with tempfile.TemporaryDirectory() as folder:
            screenshot = os.path.join(folder, "screen.png")
            time.sleep(0.5)  # the first paint done
            self.desktop.screenshot(screenshot)
            contrasts = {}
            for label in descendants(self.window):
                if label.getRole() != pyatspi.ROLE_LABEL or not label.name:
                    continue
                box = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                contrasts[label.name] = text_contrast(
                    screenshot, (box.x, box.y, box.width, box.height))
            return contrasts

    def assert_texts_readable(self):
        contrasts = self.label_contrasts()
        self.assertEqual(set(contrasts), set(DESIGNED_CONTRAST))
        # Glyphs drawn with antialiasing show a little less than their colour.
        for text, shown in contrasts.items():
            self.assertGreaterEqual(shown, DESIGNED_CONTRAST[text] * 0.97, text)

    # -- the driver the case table uses --

    def field_texts(self):
        return [text_of(self.field(index)) for index in range(len(FIELD_NAMES))]

    def replace_text(self, index, text):
        self.desktop.click(self.field(index))
        self.desktop.key("End", "BackSpace", "BackSpace", "BackSpace")
        self.desktop.type(text)
        self.wait(lambda: text_of(self.field(index)) == text, f"field {index} to read {text}")

    def click_set(self):
        self.desktop.click(self.button())

    def notice_shown(self, title, text, icon, patience=PATIENCE):
        # Whether a notice has an icon is not told over AT-SPI; the window
        # tests check it in the Qt build.
        shown = notice_of(self.app, patience, program=self.program)
        self.assertEqual((shown.title, shown.text, shown.ok.name), (title, text, NOTICE_BUTTON))
        return shown

    def click_notice_ok(self, notice):
        # Once the window manager has placed the notice and given it the
        # focus: where Qt first puts it, a click may miss it.
        self.wait(lambda: notice.window.getState().contains(pyatspi.STATE_ACTIVE),
                  f"the notice {notice.text!r} to have the focus")
        self.desktop.click(notice.ok)

    def open_notice(self):
        shown = find_notice(self.app)
        return shown and f"a notice is open: {shown.title}: {shown.text}"

    def focused_field(self):
        for index in range(len(FIELD_NAMES)):
            if self.field(index).getState().contains(pyatspi.STATE_FOCUSED):
                return index
        return None

    def button_enabled(self):
        return self.button().getState().contains(pyatspi.STATE_ENABLED)

    def set_button_box(self):
        return extents_of(self.button())

    # -- what only this build shows --

    def window_id(self):
        """The X window of the program's main window."""
        def search():
            probe = subprocess.run(
                ["xdotool", "search", "--sync", "--pid", str(self.program.process.pid),
                 "--onlyvisible", "--class", "Brontavi_SET", "getwindowgeometry", "--shell"],
                env=self.desktop.environment(), stdout=subprocess.PIPE, text=True,
                timeout=PATIENCE)
            return probe.stdout
        geometry = self.wait(search, "the window's geometry")
        return dict(line.split("=") for line in geometry.split())["WINDOW"]

    def outer_frame(self, window_id):
        """Left, top, width and height of the window with the frame around it."""
        env = self.desktop.environment()
        extents = subprocess.run(["xprop", "-id", window_id, "_NET_FRAME_EXTENTS"], env=env,
                                 stdout=subprocess.PIPE, text=True, timeout=PATIENCE).stdout
        if "=" not in extents:
            return None
        left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
        # xwininfo, not xdotool, which counts the frame twice in its position.
        info = subprocess.run(["xwininfo", "-id", window_id], env=env, stdout=subprocess.PIPE,
                              text=True, timeout=PATIENCE).stdout
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)

        def value(name):
            return int(values[name].strip())
        return (value("Absolute upper-left X") - left, value("Absolute upper-left Y") - top,
                value("Width") + left + right, value("Height") + top + bottom)



@add_case_tests
class ProgramTest(ProgramSession, CaseTable):
    """On the desktop of a Chinese-speaking technician: a pinyin input
    method running, in its Chinese mode."""

    INPUT_METHOD = "over-the-spot"  # Qt takes it over D-Bus, in any style

    def test_the_input_method_composes_in_a_field_that_takes_one(self):
        """What the input-method cases stand on: in this session, "zhong"
        and Space in a field of another program give 中, and Shift+Space
        then 1 give a full-width １."""
        with tempfile.TemporaryFile(mode="w+") as errors:
            probe = Watched(subprocess.Popen([INPUT_PROBE], env=self.desktop.environment(), stderr=errors),
                            errors)
            try:
                app = application_of(probe)
                field = wait_for(lambda: next((a for a in descendants(app) if a.name == "input probe field"),
                                              None), what="the probe's field", program=probe)
                self.desktop.click(field)
                wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), what="the probe's field focused",
                         program=probe)
                self.desktop.type("zhong ")
                self.desktop.key("shift+space")
                self.desktop.type("1")
                # Composed, or typed as they are: the field shows either at last.
                shown = wait_for(lambda: text_of(field) if text_of(field) in ("中１", "zhong  1") else None,
                                 what="the probe's field to show what was typed", program=probe)
                self.assertEqual(shown, "中１", "the session's input method composed nothing")
            finally:
                probe.process.kill()
                probe.process.wait()

    def assert_designed_frame(self):
        """The outer frame, as the window manager draws it, is 514 x 205 at 216, 114."""
        window_id = self.window_id()
        self.wait(lambda: self.outer_frame(window_id) == (216, 114, 514, 205),
                  f"the frame at 216,114 514x205 (it is {self.outer_frame(window_id)})")

    def test_window_frame_is_at_its_designed_place_and_size(self):
        with self.session("ok"):
            self.assert_designed_frame()

    def test_qt_options_on_the_command_line_change_nothing(self):
        options = ["-qwindowtitle", "X", "-qwindowgeometry", "300x100+10+10", "-reverse"]
        with self.session("ok", arguments=options):
            self.assertEqual(self.window.name, TITLE)
            self.assert_designed_frame()
            self.assertEqual(self.field_texts()[:5], ["192", "168", "001", "010", "00"])
            # Not mirrored: IP1 stands left of IP2.
            x = [self.field(index).queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x
                 for index in (0, 1)]
            self.assertLess(x[0], x[1])

    def test_window_has_the_icon_and_the_class_its_launcher_names(self):
        with open(DESKTOP_ENTRY, encoding="utf-8") as entry:
            startup_class = next(line.split("=", 1)[1].strip() for line in entry
                                 if line.startswith("StartupWMClass="))
        with self.session("ok"):
            properties = subprocess.run(
                ["xprop", "-id", self.window_id(), "WM_CLASS", "_NET_WM_ICON"],
                env=self.desktop.environment(), stdout=subprocess.PIPE, text=True,
                timeout=PATIENCE).stdout
            self.assertIn(f'WM_CLASS(STRING) = "Brontavi_SET", "{startup_class}"', properties)
            self.assertIn("_NET_WM_ICON(CARDINAL) = ", properties)

    def test_fields_are_named_for_screen_readers(self):
        with self.session("ok"):
            for index in range(len(FIELD_NAMES)):
                self.assertTrue(self.field(index).description)
            self.assertEqual(self.field_texts()[:5], ["192", "168", "001", "010", "00"])


    def test_texts_readable_in_the_default_theme(self):
        with self.session(None):
            self.assert_texts_readable()

    def test_no_display_is_told_in_one_line(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        started = subprocess.run([PROGRAM], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=PATIENCE)
        self.assertEqual(started.returncode, 1)
        lines = started.stderr.splitlines()
        self.assertEqual(len(lines), 1, started.stderr)
        self.assertIn("无法打开显示", lines[0])
        self.assertIn("DISPLAY未设置", lines[0])
        self.assertIn("WAYLAND_DISPLAY未设置", lines[0])


class DarkThemeProgramTest(ProgramSession):
    """Adwaita's dark theme, through Qt's GTK 3 platform theme."""

    ENVIRONMENT = {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"}

    def test_texts_readable_in_a_dark_theme(self):
        with self.session(None):
            self.assert_texts_readable()


class SmallScreenProgramTest(ProgramSession):
    """A 1024 x 600 screen at scale factor 1.5: the window, 771 x 307 pixels
    there, does not fit at its designed place."""

    SCREEN = "1024x600x24"
    ENVIRONMENT = {"QT_SCALE_FACTOR": "1.5"}

    def test_whole_frame_on_the_screen(self):
        with self.session(None):
            window_id = self.window_id()

            def on_screen():
                frame = self.outer_frame(window_id)
                return frame if frame and frame[0] >= 0 and frame[1] >= 0 and \
                    frame[0] + frame[2] <= 1024 and frame[1] + frame[3] <= 600 else None
            left, top, width, height = self.wait(
                on_screen, f"the whole frame on the screen (it is {self.outer_frame(window_id)})")
            self.assertAlmostEqual(width, 771, delta=3)  # 514 x 1.5, frame included
            self.assertAlmostEqual(left + width, 1024, delta=2)  # moved no further than needed
            self.assertAlmostEqual(top, 171, delta=2)  # 114 x 1.5: that much fits


class WestonDesktop(Desktop):
    """Weston on the test's X display, as a Wayland desktop: the program is
    its native client. Weston's keyboard is the display's, so keys typed on
    the display (xdotool) reach the program as a person's keys reach it,
    through the compositor's keyboard focus. Where weston puts a window is
    its own to know: the program's places are read over AT-SPI only."""

    SOCKET = "brontavi-wayland"
    OUTPUT_HEIGHT = 768  # its output, 1024 wide, on a screen 32 taller

    def __init__(self, display):
        super().__init__(display)
        runtime = os.environ["XDG_RUNTIME_DIR"]
        config = os.path.join(runtime, "brontavi-weston.ini")
        with open(config, "w", encoding="utf-8") as file:
            # No panel and no clock, a plain background: the screen changes
            # only where a window does, and a window is what is not plain.
            # No animations: a closed notice hands the focus back at once.
            file.write("[core]\nidle-time=0\n[shell]\npanel-position=none\n"
                       "background-color=0xff203040\nanimation=none\nclose-animation=none\n"
                       "startup-animation=none\nfocus-animation=none\n")
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--socket={self.SOCKET}",
             "--width=1024", f"--height={self.OUTPUT_HEIGHT}", f"--config={config}"],
            env=self.tools_environment(), stdout=subprocess.DEVNULL, stderr=self.errors)
        wait_for(lambda: os.path.exists(os.path.join(runtime, self.SOCKET)),
                 what="the Wayland compositor", program=Watched(self.process, self.errors))
        # With no X window manager the display's keyboard goes where its
        # pointer is: over weston's window.
        self.point_at(1020, 764)

    def point_at(self, x, y):
        """Puts weston's pointer where the display's is. Weston moves its
        pointer by the differences between the display pointer's positions,
        and sets it where that pointer is only as it enters weston's window;
        so the pointer enters anew, from the strip of the screen below it."""
        self.xdotool("mousemove", "--sync", str(x), str(self.OUTPUT_HEIGHT + 16))
        self.xdotool("mousemove", "--sync", str(x), str(y))

    def environment(self):
        env = dict(os.environ, WAYLAND_DISPLAY=self.SOCKET, QT_QPA_PLATFORM="wayland",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.pop("DISPLAY", None)
        if "ASAN_OPTIONS" in env:
            # Mesa's driver, which EGL loads and unloads before the leak
            # check, has no frame pointers: only the full unwinder reaches
            # the frames that name where its blocks come from.
            env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        return env

    def tools_environment(self):
        return super().environment()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.errors.close()


@add_case_tests
class WaylandProgramTest(ProgramSession, CaseTable):
    """The program as a native Wayland client, through the whole case table:
    keys typed through the compositor's keyboard; fields focused, Set and
    the notices' buttons pressed over AT-SPI, as a screen reader does."""

    WITH_WINDOW_MANAGER = False
    SCREEN = "1024x800x24"
    SCREEN_BOX = (0, 0, 1024, WestonDesktop.OUTPUT_HEIGHT)  # weston's output

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop = WestonDesktop(cls.xvfb.display)
        except BaseException:
            cls.xvfb.stop()  # tearDownClass does not run when this fails
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        super().tearDownClass()

    def replace_text(self, index, text):
        self.assertTrue(self.field(index).queryComponent().grabFocus(), f"field {index} focused")
        self.wait(lambda: self.focused_field() == index, f"the focus in field {index}")
        self.desktop.key("End", "BackSpace", "BackSpace", "BackSpace")
        self.desktop.type(text)
        self.wait(lambda: text_of(self.field(index)) == text, f"field {index} to read {text}")

    def click_set(self):
        action = self.button().queryAction()
        if not self.button_enabled():
            # Disabled, Set offers no press: a second one goes nowhere.
            self.assertEqual(action.nActions, 0, "a disabled Set offers a press")
            return
        self.assertTrue(action.doAction(0), "Set pressed")

    def click_notice_ok(self, notice):
        self.wait(lambda: notice.window.getState().contains(pyatspi.STATE_ACTIVE),
                  f"the notice {notice.text!r} to have the focus")
        self.assertTrue(notice.ok.queryAction().doAction(0), "the notice's button pressed")
        # The window has the keyboard again before a person types on: weston
        # hands it back once the notice is gone. (Or the program has ended,
        # as it does after an outcome.)
        wait_for(self.ended_or(lambda: not find_notice(self.app) and
                               self.window.getState().contains(pyatspi.STATE_ACTIVE)),
                 what="the window to have the focus again")

    def close_window(self):
        """With the close button that Qt draws on the title bar: weston,
        unlike a full desktop, has no key that closes a window."""
        aim = wait_for(self.close_button, what="the window alone on the screen, with its close button")
        self.desktop.point_at(*aim)
        self.desktop.xdotool("click", "1")
        wait_for(self.ended_or(lambda: not self.window.getState().contains(pyatspi.STATE_SHOWING)),
                 what=f"the window to close at the click on {aim}")

    def close_button(self):
        """Where the close button is, once the screen shows the window alone
        (no notice still drawn) and holds still; else None. The window's
        frame is what of the screen is not weston's plain background; the
        button is the title bar's last mark from the right."""
        screen = self.desktop.grab(self.SCREEN_BOX)
        time.sleep(0.1)
        if self.desktop.grab(self.SCREEN_BOX) != screen:
            return None
        width, height = self.SCREEN_BOX[2:]

        def pixel(x, y):
            at = 3 * (y * width + x)
            return screen[at:at + 3]
        corners = [pixel(x, y) for x in (0, width - 1) for y in (0, height - 1)]
        background = max(corners, key=corners.count)  # the one window covers one corner at most
        # The window's rows and columns are those with much drawn in them;
        # the pointer's few pixels do not count.
        rows = [y for y in range(height)
                if sum(pixel(x, y) != background for x in range(0, width, 4)) > 25]
        columns = [x for x in range(width)
                   if sum(pixel(x, y) != background for y in range(0, height, 4)) > 25]
        if not rows or not columns:
            return None
        left, right, top = columns[0], columns[-1], rows[0]
        inside = self.window.queryComponent().getExtents(pyatspi.WINDOW_COORDS).width
        if not inside <= right - left + 1 <= inside + 16:  # the frame Qt draws, and no more
            return None
        bar = pixel(left + 8, top + 2)
        marks = [x for x in range(right - 4, left, -1) for y in range(top + 4, top + 26)
                 if sum(abs(a - b) for a, b in zip(pixel(x, y), bar)) > 150]
        return (marks[0] - 5, top + 15) if marks else None

    def ended_or(self, condition):
        """A condition that also holds once the program has ended, even
        while the window it asks about goes with it."""
        def check():
            try:
                return self.program.process.poll() is not None or condition()
            except Exception:  # the accessible gone with the program
                return self.program.process.poll() is not None
        return check

    def set_button_box(self):
        # The whole screen, which changes only where a window repaints.
        return self.SCREEN_BOX

    def test_window_inside_the_frame_qt_draws(self):
        with self.session("ok"):
            # Its inside: 514 x 205 less the frame that Qt draws itself on Wayland.
            size = self.window.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            self.assertTrue(500 <= size.width < 514 and 160 <= size.height < 205,
                            (size.width, size.height))


if __name__ == "__main__":
    unittest.main(verbosity=2)
