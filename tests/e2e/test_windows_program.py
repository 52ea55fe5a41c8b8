"""The native Windows Brontavi_SET.exe under Wine, used as a technician uses
it: typed into and clicked under Xvfb with real X input, its windows read
from outside through window messages by uiprobe.exe (as UI automation does),
talking to the device imitation at 192.168.1.222:80 inside a private network
namespace."""

import contextlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from cases import CASES, CaseTable, add_case_tests
from desktop import PATIENCE, DesktopTestCase, Watched, device_imitation, wait_for
from texts import MAC_FIELD_NAMES, NOTICE_TITLE, OCTET_FIELD_NAMES, SUCCEEDED, TITLE

PROGRAM = os.environ["BRONTAVI_WINDOWS_PROGRAM"]
# The same exe as scripts/sign-release signs it, here with a throwaway
# certificate (tests/signing/sign-for-tests).
SIGNED_PROGRAM = os.environ["BRONTAVI_SIGNED_WINDOWS_PROGRAM"]
UIPROBE = os.environ["BRONTAVI_UIPROBE"]
# A prefix made beforehand, which each class starts from a copy of: where
# making one takes minutes, as under software emulation. Its architecture is
# the one the program runs in.
PREPARED_PREFIX = os.environ.get("BRONTAVI_WINE_PREFIX")

# How long making a Wine prefix may take on a busy machine.
WINE_PATIENCE = 300
MESSAGE_TEXT_ID = 0xFFFF  # the text of a system message box
# Each control's place in the design, as its identifier gives it.
FIRST_CONTROL_ID = 100


def end_wineserver(env):
    """Ends the prefix's Wine server and waits until it has gone: --kill
    returns while it is still exiting, and a wine started then connects to
    the dying server and ends with it (status 1, before any window)."""
    subprocess.run(["wineserver", "--kill"], env=env, check=False, timeout=WINE_PATIENCE)
    subprocess.run(["wineserver", "--wait"], env=env, check=False, timeout=WINE_PATIENCE)


def wine_text(escaped):
    """A wide string as Wine's debug channel prints it: L"..." with \\xxxx."""
    return re.sub(r"\\([0-9a-f]{4})", lambda m: chr(int(m.group(1), 16)), escaped)


class WineTestCase(DesktopTestCase):
    """A Wine prefix of its own for the class; LOG_PIXELS sets its DPI."""

    LOG_PIXELS = 96
    WITH_WINDOW_MANAGER = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = tempfile.TemporaryDirectory(prefix="brontavi-wine-")
        cls.env = dict(cls.desktop.environment(), WINEPREFIX=cls.prefix.name, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        if PREPARED_PREFIX:
            shutil.copytree(PREPARED_PREFIX, cls.prefix.name, symlinks=True, dirs_exist_ok=True)
        else:
            # Each step fails loudly if it hangs, rather than holding the run
            # until CTest's limit; generous, for a busy machine.
            subprocess.run(["wineboot", "--init"], env=cls.env, check=True,
                           timeout=WINE_PATIENCE, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if cls.LOG_PIXELS != 96:
            subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v",
                            "LogPixels", "/t", "REG_DWORD", "/d", str(cls.LOG_PIXELS), "/f"],
                           env=cls.env, check=True, timeout=WINE_PATIENCE,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=cls.env, check=False, timeout=WINE_PATIENCE)

    @classmethod
    def tearDownClass(cls):
        end_wineserver(cls.env)
        cls.prefix.cleanup()
        super().tearDownClass()

    # -- reading the screen from outside --

    def windows(self):
        # A probe that reads a window while it is being made or destroyed
        # can fail; it is asked again, and fails the test only if it keeps
        # failing, with what Wine said.
        # What Wine says goes to a file: a pipe would be held open by the
        # Wine server that the probe may start, and never end.
        with tempfile.TemporaryFile() as said:
            for attempt in range(3):
                probe = subprocess.run(["wine", UIPROBE], env=self.env, timeout=PATIENCE,
                                       stdout=subprocess.PIPE, stderr=said)
                if probe.returncode == 0:
                    return json.loads(probe.stdout.decode("utf-8"))
                time.sleep(0.2)
            said.seek(0)
            raise AssertionError(f"uiprobe.exe failed {attempt + 1} times (status "
                                 f"{probe.returncode}): {said.read().decode('utf-8', 'replace')[-2000:]}")

    def design_boxes(self):
        """Each control's name and box (left, top, width, height at 96 dots
        per inch) as the design table gives them, in order."""
        listed = subprocess.run(["wine", UIPROBE, "--design"], env=self.env, timeout=PATIENCE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        return {row["name"]: tuple(row["box"]) for row in json.loads(listed.stdout.decode("utf-8"))}

    def form(self):
        return next((w for w in self.windows() if w["class"] == "TForm1"), None)

    def controls(self):
        return self.form()["children"]

    def fields(self):
        return [c for c in self.controls() if c["class"] == "Edit"]

    def button(self):
        return next(c for c in self.controls() if c["class"] == "Button")

    # The exe that session() starts.
    program_file = PROGRAM

    @contextlib.contextmanager
    def session(self, mode="ok", wine_debug="-all", network="loopback"):
        """The device in the given mode (None: none at all), across the given
        network, and the program; always ends both."""
        self.program = None
        with device_imitation(self, mode, network), tempfile.TemporaryFile(mode="w+") as program_errors:
            try:
                process = subprocess.Popen(["wine", self.program_file],
                                           env=dict(self.env, WINEDEBUG=wine_debug),
                                           stdout=subprocess.DEVNULL, stderr=program_errors)
                self.program = Watched(process, program_errors)
                self.wait(self.form, "the window")
                yield
            finally:
                if self.program and self.program.process.poll() is None:
                    self.program.process.kill()
                    self.program.process.wait()
                    end_wineserver(self.env)
                program_errors.seek(0)
                self.program_errors = program_errors.read()


class WindowsDriver(WineTestCase, CaseTable):
    """The program driven as a person would, read through uiprobe.exe: the
    driver the case table uses."""

    # -- acting as a person --

    def click(self, find, what):
        """Clicks the control that find() reads anew each time, aimed where
        it stays (a window still being placed moves its parts), and checks
        that the click landed: the control is gone with it (an answered
        notice, an ended program) or still under the pointer."""
        def settled():
            before = find()
            time.sleep(0.1)
            now = find()
            return now if before and now and before["rect"] == now["rect"] else None
        left, top, right, bottom = wait_for(settled, PATIENCE, f"{what} to stay in place",
                                            self.program)["rect"]
        aim = ((left + right) // 2, (top + bottom) // 2)
        self.desktop.xdotool("mousemove", "--sync", str(aim[0]), str(aim[1]), "click", "1")
        now = find() if self.program.process.poll() is None else None
        if now and now["visible"]:
            left, top, right, bottom = now["rect"]
            if not (left <= aim[0] < right and top <= aim[1] < bottom):
                raise AssertionError(f"the click at {aim} missed {what}, which is now at {now['rect']}")

    def control(self, kind, index=0):
        """The window's index-th control of a class as it is now, or None
        once the window is gone."""
        form = self.form()
        return form and [c for c in form["children"] if c["class"] == kind][index]

    # -- the driver the case table uses --

    def field_texts(self):
        return [f["text"] for f in self.fields()]

    def replace_text(self, index, text):
        self.click(lambda: self.control("Edit", index), f"field {index}")
        self.desktop.key("End", "BackSpace", "BackSpace", "BackSpace")
        self.desktop.type(text)
        self.wait(lambda: self.fields()[index]["text"] == text, f"field {index} to read {text}")

    def click_set(self):
        self.click(lambda: self.control("Button"), "Set")

    def notice_shown(self, title, text, icon, patience=PATIENCE):
        box = wait_for(
            lambda: next((w for w in self.windows() if w["class"] == "#32770"), None),
            patience, "a message box", self.program)
        shown_text = next(c["text"] for c in box["children"] if c["id"] == MESSAGE_TEXT_ID)
        has_icon = any(c["icon"] and c["visible"] for c in box["children"])
        self.assertEqual((box["text"], shown_text, has_icon), (title, text, icon))
        return next(c for c in box["children"] if c["class"] == "Button")

    def click_notice_ok(self, ok):
        self.click(self.notice_button, "the notice's button")

    def notice_button(self):
        box = next((w for w in self.windows() if w["class"] == "#32770"), None)
        return box and next((c for c in box["children"] if c["class"] == "Button"), None)

    def wait(self, condition, what):
        # A message box nobody was told to expect keeps the window from
        # changing, and the program from ending, until someone answers it.
        return wait_for(condition, what=what, program=self.program, blocked=self.open_notice)

    def open_notice(self):
        box = next((w for w in self.windows() if w["class"] == "#32770"), None)
        if box is None:
            return None
        text = next((c["text"] for c in box["children"] if c["id"] == MESSAGE_TEXT_ID), "")
        return f"a notice is open: {box['text']}: {text}"

    def focused_field(self):
        return next((i for i, f in enumerate(self.fields()) if f["focused"]), None)

    def button_enabled(self):
        return self.button()["enabled"]

    def set_button_box(self):
        left, top, right, bottom = self.button()["rect"]
        return left, top, right - left, bottom - top


@add_case_tests
class WindowsProgramTest(WindowsDriver):
    # -- what only this build shows --

    def test_fields_look_like_the_platforms_own(self):
        with self.session("ok"):
            self.assertEqual(self.form()["text"], TITLE)
            fields = self.fields()
            self.assertTrue(all(f["clientedge"] for f in fields))
            self.assertEqual([f["readonly"] for f in fields], [i == 4 for i in range(10)])
            self.assertEqual([c["id"] - FIRST_CONTROL_ID for c in self.controls()],
                             list(range(len(self.design_boxes()))))

    def test_the_signed_program_sets_as_the_unsigned_one_does(self):
        """Signing appends a certificate table and changes the PE checksum:
        the signed exe still loads, shows its window and sets."""
        with open(PROGRAM, "rb") as unsigned, open(SIGNED_PROGRAM, "rb") as signed:
            unsigned_bytes, signed_bytes = unsigned.read(), signed.read()
        self.assertGreater(len(signed_bytes), len(unsigned_bytes), "the exe given is not signed")
        self.assertNotEqual(signed_bytes[:len(unsigned_bytes)], unsigned_bytes)
        self.program_file = SIGNED_PROGRAM
        self.run_case(next(case for case in CASES if case.name == "design_flow"))

    def test_controls_are_named_for_screen_readers(self):
        """Names and descriptions are set on each control through Dynamic
        Annotation. Wine 8 takes the call but keeps nothing (its
        SetHwndPropStr is a stub that traces it): there the accessibility
        interface answers with names of its own making (none, or the
        label's text), and the calls are read from Wine's trace instead."""
        with self.session("ok", wine_debug="fixme+oleacc,-all"):
            fields = self.fields()
            names = [f["name"] for f in fields]
        expected = OCTET_FIELD_NAMES + MAC_FIELD_NAMES
        annotated = [wine_text(m) for m in re.findall(
            r"SetHwndPropStr \(\S+ \S+ 0 \{608d3df8-8128-4aa7-a428-f55e49267291\} L\"([^\"]*)\"",
            self.program_errors)]
        if not annotated:
            self.assertEqual(names, expected)
            self.assertTrue(all(f["description"] for f in fields))
            return
        self.assertEqual(annotated, expected)
        described = re.findall(r"\{4d48dfe4-bd3f-491f-a648-492d6f20c588\}", self.program_errors)
        self.assertEqual(len(described), len(expected) + 1)  # and the button's


class XimWindowsProgramTest(WindowsDriver):
    """A pinyin input method in its Chinese mode, reached by XIM in the style
    in which it draws the text being composed itself. Wine hands the keys
    to XIM before the program sees them, whatever its input context, so
    here the letters compose as in any other window; what the program
    holds to is that nothing composed reaches a field: with no input
    context, what is committed reaches none, and Set sends what the fields
    show. (On Windows, a window with no input context gets its keys with
    the input method off: the message tests hold the context removed.)"""

    INPUT_METHOD = "over-the-spot"

    def test_the_input_method_composes_in_a_field_that_takes_one(self):
        """What the input-method cases stand on: in this session, "zhong"
        and Space in Wine's Notepad give 中."""
        with tempfile.TemporaryFile(mode="w+") as errors:
            self.program = Watched(subprocess.Popen(["wine", "notepad"], env=self.env, stdout=subprocess.DEVNULL,
                                                    stderr=errors), errors)
            try:
                def page():
                    notepad = next((w for w in self.windows() if w["class"] == "Notepad"), None)
                    return notepad and next((c for c in notepad["children"] if c["class"] == "Edit"), None)
                self.click(page, "Notepad's page")
                self.wait(lambda: (page() or {}).get("focused"), "Notepad's page focused")
                self.desktop.type("zhong ")
                # Composed, or typed as they are: the page shows either at last.
                shown = self.wait(lambda: (page() or {}).get("text") in ("中", "zhong ") and page()["text"],
                                  "Notepad's page to show what was typed")
                self.assertEqual(shown, "中", "the session's input method composed nothing")
            finally:
                self.program.process.kill()
                self.program.process.wait()
                end_wineserver(self.env)


    def test_nothing_composed_reaches_a_field(self):
        with self.session("ok"):
            self.replace_text(0, "19")
            self.type_text("zhong ")  # 中, committed
            self.type_text("2")  # a digit, which pinyin passes on as a key
            self.wait(lambda: self.field_texts()[0] == "192", "field 0 to read 192")
            self.replace_text(6, "")
            self.type_text("ab ")  # 啊不
            self.type_text("1")
            self.wait(lambda: self.field_texts()[6] == "1", "field 6 to read 1")
            self.replace_text(4, "00")  # the read-only byte: nothing composed over it either
            self.type_text("zhong ")
            self.type_text("0")  # a digit it takes as a key, and keeps its text
            self.replace_text(3, "10")
            self.type_text("zhong")  # left open as Set is clicked
            self.assertIsNone(self.open_notice())
            self.click_set()
            self.notice_shown(NOTICE_TITLE, SUCCEEDED, True)
            self.assertEqual(self.field_texts()[:4], ["192", "168", "001", "010"])
            shown = self.field_texts()
            self.assertEqual((shown[4], shown[6]), ("00", "01"))
        self.assertIn("request well formed: IP 192.168.1.10, MAC", self.device_log)
        self.assertIn("MAC2=01&", self.device_log)


class OnTheSpotXimWindowsProgramTest(XimWindowsProgramTest):
    """The same in XIM's style in which the text being composed is the
    program's to draw (fcitx5's UseOnTheSpot; ibus always asks it of Wine):
    it is drawn in no field, nor left in one."""

    INPUT_METHOD = "on-the-spot"


class HighDpiWindowsProgramTest(WineTestCase):
    """At 192 dots per inch every control stands at twice its designed box."""

    LOG_PIXELS = 192

    def test_controls_at_twice_their_box(self):
        with self.session(None):
            form = self.form()
            controls = form["children"]
            designed = self.design_boxes()
            self.assertEqual(len(controls), len(designed))
            origin_x = min(c["rect"][0] - 2 * designed[n][0] for c, n in zip(controls, designed))
            origin_y = min(c["rect"][1] - 2 * designed[n][1] for c, n in zip(controls, designed))
            for control, name in zip(controls, designed):
                left, top, width, height = designed[name]
                self.assertEqual(control["rect"], [origin_x + 2 * left, origin_y + 2 * top,
                                                   origin_x + 2 * (left + width),
                                                   origin_y + 2 * (top + height)], name)
            if os.environ.get("BRONTAVI_SCREENSHOT"):
                self.desktop.screenshot(os.environ["BRONTAVI_SCREENSHOT"])


class SmallScreenWindowsProgramTest(WineTestCase):
    """A 1024 x 600 screen at 144 dots per inch: the window, 771 x 307 pixels
    there, does not fit at its designed place."""

    LOG_PIXELS = 144
    SCREEN = "1024x600x24"

    def test_whole_frame_on_the_screen(self):
        with self.session(None):
            left, top, right, bottom = self.form()["rect"]
            self.assertGreaterEqual(left, 0)
            self.assertGreaterEqual(top, 0)
            self.assertLessEqual(right, 1024)
            self.assertLessEqual(bottom, 600)
            self.assertEqual(right, 1024)  # moved no further than needed
            self.assertEqual(top, 171)  # 114 x 1.5: that much fits


if __name__ == "__main__":
    unittest.main(verbosity=2)
