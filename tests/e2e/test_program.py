"""The real Brontavi_SET binary, used as a technician uses it: typed into and
clicked under Xvfb, read through the accessibility tree, talking to the
device imitation at 192.168.1.222:80 inside a private network namespace."""

import contextlib
import os
import subprocess
import tempfile
import unittest

import pyatspi

from cases import CaseTable, add_case_tests
from texts import MAC_FIELD_NAMES, OCTET_FIELD_NAMES, SET_BUTTON, TITLE
from desktop import (DesktopTestCase, Watched, application_of, device_imitation, find,
                     notice_of, text_of)

PROGRAM = os.environ["BRONTAVI_PROGRAM"]
DESKTOP_ENTRY = os.path.join(os.path.dirname(__file__), "..", "..", "packaging",
                             "example.harvendel.BrontaviSet.desktop")
# Qt's own text for the notices' button, in Simplified Chinese like the rest.
NOTICE_BUTTON = "确定"

FIELD_NAMES = OCTET_FIELD_NAMES + MAC_FIELD_NAMES


@add_case_tests
class ProgramTest(DesktopTestCase, CaseTable):
    WITH_WINDOW_MANAGER = True

    @contextlib.contextmanager
    def session(self, mode="ok", arguments=()):
        """The device in the given mode (None: no device at all) and the
        program with its window; always ends both."""
        self.program = None
        with device_imitation(self, mode), tempfile.TemporaryFile(mode="w+") as program_errors:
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

    def answer_notice(self, title, text, icon):
        # Whether a notice has an icon is not told over AT-SPI; the window
        # tests check it in the Qt build.
        shown = notice_of(self.app, program=self.program)
        self.assertEqual((shown.title, shown.text, shown.ok.name), (title, text, NOTICE_BUTTON))
        self.desktop.click(shown.ok)

    def focused_field(self):
        for index in range(len(FIELD_NAMES)):
            if self.field(index).getState().contains(pyatspi.STATE_FOCUSED):
                return index
        return None

    def button_enabled(self):
        return self.button().getState().contains(pyatspi.STATE_ENABLED)

    # -- what only this build shows --

    def window_id(self):
        """The X window of the program's main window."""
        def search():
            probe = subprocess.run(
                ["xdotool", "search", "--sync", "--pid", str(self.program.process.pid),
                 "--onlyvisible", "--class", "Brontavi_SET", "getwindowgeometry", "--shell"],
                env=self.desktop.environment(), stdout=subprocess.PIPE, text=True)
            return probe.stdout
        geometry = self.wait(search, "the window's geometry")
        return dict(line.split("=") for line in geometry.split())["WINDOW"]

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
                env=self.desktop.environment(), stdout=subprocess.PIPE, text=True).stdout
            self.assertIn(f'WM_CLASS(STRING) = "Brontavi_SET", "{startup_class}"', properties)
            self.assertIn("_NET_WM_ICON(CARDINAL) = ", properties)

    def outer_frame(self, window_id):
        """Left, top, width and height of the window with the frame around it."""
        env = self.desktop.environment()
        extents = subprocess.run(["xprop", "-id", window_id, "_NET_FRAME_EXTENTS"], env=env,
                                 stdout=subprocess.PIPE, text=True).stdout
        if "=" not in extents:
            return None
        left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
        # xwininfo, not xdotool, which counts the frame twice in its position.
        info = subprocess.run(["xwininfo", "-id", window_id], env=env, stdout=subprocess.PIPE,
                              text=True).stdout
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)

        def value(name):
            return int(values[name].strip())
        return (value("Absolute upper-left X") - left, value("Absolute upper-left Y") - top,
                value("Width") + left + right, value("Height") + top + bottom)

    def test_fields_are_named_for_screen_readers(self):
        with self.session("ok"):
            for index in range(len(FIELD_NAMES)):
                self.assertTrue(self.field(index).description)
            self.assertEqual(self.field_texts()[:5], ["192", "168", "001", "010", "00"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
