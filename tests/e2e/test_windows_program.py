"""The native Windows Brontavi_SET.exe under Wine, used as a technician uses
it: typed into and clicked under Xvfb with real X input, its windows read
from outside through window messages by uiprobe.exe (as UI automation does),
talking to the device imitation at 192.168.1.222:80 inside a private network
namespace."""

import contextlib
import json
import os
import subprocess
import tempfile
import time
import unittest

from desktop import DesktopTestCase, wait_for
from texts import FAILED, ONLY_HEX, PLAIN_TITLE, SUCCEEDED

PROGRAM = os.environ["BRONTAVI_WINDOWS_PROGRAM"]
UIPROBE = os.environ["BRONTAVI_UIPROBE"]
DEVICE = os.environ["BRONTAVI_DEVICE"]

MESSAGE_TEXT_ID = 0xFFFF  # the text of a system message box


class WindowsProgramTest(DesktopTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = tempfile.TemporaryDirectory(prefix="brontavi-wine-")
        cls.env = dict(cls.desktop.environment(), WINEPREFIX=cls.prefix.name, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineboot", "--init"], env=cls.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--wait"], env=cls.env, check=False)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "--kill"], env=cls.env, check=False)
        cls.prefix.cleanup()
        super().tearDownClass()

    # -- reading the screen from outside --

    def windows(self):
        probe = subprocess.run(["wine", UIPROBE], env=self.env, check=True,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return json.loads(probe.stdout.decode("utf-8"))

    def form(self):
        return next((w for w in self.windows() if w["class"] == "TForm1"), None)

    def fields(self):
        return [c for c in self.form()["children"] if c["class"] == "Edit"]

    def button(self):
        return next(c for c in self.form()["children"] if c["class"] == "Button")

    def notice(self):
        def find():
            return next((w for w in self.windows() if w["class"] == "#32770"), None)
        box = wait_for(find, 20, "a message box")
        text = next(c["text"] for c in box["children"] if c["id"] == MESSAGE_TEXT_ID)
        has_icon = any(c["icon"] and c["visible"] for c in box["children"])
        ok = next(c for c in box["children"] if c["class"] == "Button")
        return box["text"], text, has_icon, ok

    # -- acting as a person --

    def click(self, control):
        left, top, right, bottom = control["rect"]
        self.desktop.xdotool("mousemove", "--sync", str((left + right) // 2),
                             str((top + bottom) // 2), "click", "1")

    def replace_text(self, index, text):
        self.click(self.fields()[index])
        self.desktop.key("End", "BackSpace", "BackSpace", "BackSpace")
        self.desktop.type(text)
        wait_for(lambda: self.fields()[index]["text"] == text, what=f"field {index} to read {text}")

    def answer(self, title, text, icon):
        shown_title, shown_text, has_icon, ok = self.notice()
        self.assertEqual((shown_title, shown_text, has_icon), (title, text, icon))
        self.click(ok)

    @contextlib.contextmanager
    def session(self, mode="ok"):
        """The device in the given mode (None: none at all) and the program;
        always ends both."""
        self.device_log = ""
        device = None
        program = None
        try:
            if mode is not None:
                device = subprocess.Popen([DEVICE, "--mode", mode, "--show-request"],
                                          stdout=subprocess.PIPE, text=True)
                self.assertIn("listening on 192.168.1.222:80", device.stdout.readline())
            program = subprocess.Popen(["wine", PROGRAM], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.program = program
            wait_for(self.form, 30, "the window")
            yield
        finally:
            if program and program.poll() is None:
                program.kill()
                program.wait()
                subprocess.run(["wineserver", "--kill"], env=self.env, check=False)
            if device:
                device.terminate()
                self.device_log = device.communicate(timeout=10)[0]

    def assert_program_ended(self):
        self.assertEqual(self.program.wait(timeout=20), 0)

    # -- the cases --

    def test_design_flow(self):
        with self.session("ok"):
            fields = self.fields()
            self.assertEqual([f["text"] for f in fields[:5]], ["192", "168", "001", "010", "00"])
            self.assertTrue(fields[4]["readonly"])
            mac = ":".join(f["text"] for f in fields[4:])
            self.click(self.button())
            self.answer("提示", SUCCEEDED, True)
            self.assert_program_ended()
        self.assertIn("---- request, 625 bytes:", self.device_log)
        self.assertIn(f"accepted: IP 192.168.1.10, MAC {mac}", self.device_log)

    def test_one_digit_octet_goes_out_zero_filled(self):
        with self.session("ok"):
            self.replace_text(0, "7")
            self.click(self.button())
            self.answer("提示", SUCCEEDED, True)
            self.assert_program_ended()
        self.assertIn("IP1=007&", self.device_log)
        self.assertIn("accepted: IP 7.168.1.10,", self.device_log)

    def test_octet_over_255_sends_nothing(self):
        with self.session("ok"):
            self.replace_text(3, "256")
            self.click(self.button())
            self.answer("提示", "IP4>255", True)
            time.sleep(0.5)
            self.assertIsNone(self.program.poll())
            self.assertTrue(self.button()["enabled"])
        self.assertNotIn("connection from", self.device_log)

    def test_refused_key_brings_the_plain_notice(self):
        with self.session("ok"):
            before = self.fields()[6]["text"]
            self.click(self.fields()[6])
            self.desktop.key("End")
            self.desktop.type("g")
            self.answer(PLAIN_TITLE, ONLY_HEX, False)
            self.assertEqual(self.fields()[6]["text"], before)

    def test_failure_notice(self):
        for mode in ["reject", "close", None]:
            with self.subTest(mode=mode or "no device"), self.session(mode):
                self.click(self.button())
                self.answer("提示", FAILED, True)
                self.assert_program_ended()


if __name__ == "__main__":
    unittest.main(verbosity=2)
