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

from texts import FAILED, ONLY_HEX, PLAIN_TITLE, SET_BUTTON, SUCCEEDED, TITLE
from desktop import DesktopTestCase, application_of, find, notice_of, text_of, wait_for

PROGRAM = os.environ["BRONTAVI_PROGRAM"]
DEVICE = os.environ["BRONTAVI_DEVICE"]

OCTETS = [f"转换器IP第{n}段" for n in range(1, 5)]
MAC_BYTES = [f"转换器MAC第{n}字节" for n in range(0, 6)]


class ProgramTest(DesktopTestCase):
    @contextlib.contextmanager
    def session(self, mode="ok"):
        """The device in the given mode (None: no device at all) and the
        program; yields the program's window, and always ends both."""
        self.device_log = ""
        self.device = None
        self.program = None
        with tempfile.TemporaryFile(mode="w+") as program_errors:
            try:
                if mode is not None:
                    self.device = subprocess.Popen(
                        [DEVICE, "--mode", mode], stdout=subprocess.PIPE, text=True)
                    self.assertIn("listening on 192.168.1.222:80",
                                  self.device.stdout.readline())
                self.program = subprocess.Popen([PROGRAM], env=self.desktop.environment(),
                                                stderr=program_errors)
                self.app = application_of(self.program.pid)
                yield wait_for(lambda: find(self.app, TITLE), what="the window")
            finally:
                if self.program and self.program.poll() is None:
                    self.program.kill()
                    self.program.wait()
                self.stop_device()
                program_errors.seek(0)
                errors = program_errors.read()
                # A sanitizer's report, or anything else the program complained of.
                if "Sanitizer" in errors or "runtime error" in errors:
                    self.fail("the program reported:\n" + errors)

    def stop_device(self):
        if self.device:
            self.device.terminate()
            self.device_log += self.device.communicate(timeout=10)[0]
            self.device = None
        return self.device_log

    def field(self, window, name):
        return find(window, name, pyatspi.ROLE_TEXT)

    def replace_text(self, window, name, text):
        self.desktop.click(self.field(window, name))
        self.desktop.key("End", "BackSpace", "BackSpace", "BackSpace")
        if text:
            self.desktop.type(text)
        wait_for(lambda: text_of(self.field(window, name)) == text, what=f"{name} to read {text}")

    def click_set(self, window):
        self.desktop.click(find(window, SET_BUTTON, pyatspi.ROLE_PUSH_BUTTON))

    def answer(self, expected_title, expected_text):
        notice = notice_of(self.app)
        self.assertEqual(notice.title, expected_title)
        self.assertEqual(notice.text, expected_text)
        self.desktop.click(notice.ok)

    def assert_program_ended(self):
        self.assertEqual(self.program.wait(timeout=15), 0)

    # -- the cases --

    def test_design_flow_reaches_the_device(self):
        with self.session("ok") as window:
            mac = [text_of(self.field(window, name)) for name in MAC_BYTES]
            self.assertEqual(mac[0], "00")
            self.click_set(window)
            self.answer("提示", SUCCEEDED)
            self.assert_program_ended()
        self.assertIn(f"accepted: IP 192.168.1.10, MAC {':'.join(mac)}", self.device_log)

    def test_one_digit_octet_goes_out_zero_filled(self):
        with self.session("ok") as window:
            self.replace_text(window, OCTETS[0], "7")
            self.click_set(window)
            self.assertEqual(text_of(self.field(window, OCTETS[0])), "007")
            self.answer("提示", SUCCEEDED)
            self.assert_program_ended()
        self.assertIn("accepted: IP 7.168.1.10,", self.device_log)

    def test_octet_over_255_sends_nothing(self):
        with self.session("ok") as window:
            self.replace_text(window, OCTETS[1], "300")
            self.click_set(window)
            self.answer("提示", "IP2>255")
            time.sleep(0.5)
            self.assertIsNone(self.program.poll(), "the program ended after a refused Set")
            button = find(window, SET_BUTTON, pyatspi.ROLE_PUSH_BUTTON)
            self.assertTrue(button.getState().contains(pyatspi.STATE_ENABLED))
        self.assertNotIn("connection from", self.device_log)

    def test_refused_key_in_mac_field(self):
        with self.session("ok") as window:
            field = self.field(window, MAC_BYTES[1])
            before = text_of(field)
            self.desktop.click(field)
            self.desktop.key("End")
            self.desktop.type("g")
            self.answer(PLAIN_TITLE, ONLY_HEX)
            self.assertEqual(text_of(self.field(window, MAC_BYTES[1])), before)

    def test_lower_case_hex_is_entered_upper_case(self):
        with self.session("ok") as window:
            self.replace_text(window, MAC_BYTES[2], "")
            self.desktop.type("b")
            wait_for(lambda: text_of(self.field(window, MAC_BYTES[2])) == "B", what="B")

    def test_misbehaving_device_brings_the_failure_notice(self):
        for mode in ["reject", "close", "reset", "silent", None]:
            with self.subTest(mode=mode or "no device"), self.session(mode) as window:
                self.click_set(window)
                self.answer("提示", FAILED)
                self.assert_program_ended()

    def test_odd_but_positive_answers_bring_success(self):
        for mode in ["slow", "garbage"]:
            with self.subTest(mode=mode):
                with self.session(mode) as window:
                    self.click_set(window)
                    self.answer("提示", SUCCEEDED)
                    self.assert_program_ended()
                self.assertIn("accepted: IP 192.168.1.10,", self.device_log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
