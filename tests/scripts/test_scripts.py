"""The commands a newcomer runs first, at the points where they used to let
a person down: the try-it modes, and starting with no display."""

import os
import re
import subprocess
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ["BRONTAVI_BUILD_DIR"]
DEVICE = os.path.join(BUILD_DIR, "tools", "brontavi-device")


def run(command, env_changes=None, unset=()):
    env = dict(os.environ, BRONTAVI_BUILD_DIR=BUILD_DIR, **(env_changes or {}))
    for name in unset:
        env.pop(name, None)
    return subprocess.run(command, cwd=ROOT, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)


def imitation_modes():
    return subprocess.run([DEVICE, "--list-modes"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.split()


class TryWithoutHardwareTest(unittest.TestCase):
    def test_unknown_mode_names_every_mode_of_the_imitation(self):
        tried = run(["scripts/try-without-hardware", "no-such-mode"], {"DISPLAY": ":0"})
        self.assertEqual(tried.returncode, 2, tried.stderr)
        offered = tried.stderr.split("choose one of:")[1].split()
        self.assertEqual(offered, imitation_modes())

    def test_readme_offers_exactly_the_imitations_modes(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
            line = next(line for line in readme if line.startswith("scripts/try-without-hardware"))
        offered = re.findall(r"[a-z][a-z-]*", line.split("# or: ...")[1])
        self.assertEqual(["ok", *offered], imitation_modes())

    def test_every_mode_is_taken_and_checked_no_further_without_a_display(self):
        # Past the mode check the display is checked: no window is started.
        for mode in imitation_modes():
            tried = run(["scripts/try-without-hardware", mode], unset=("DISPLAY", "WAYLAND_DISPLAY"))
            self.assertEqual(tried.returncode, 1, (mode, tried.stderr))
            self.assertIn("no display", tried.stderr)
            self.assertNotIn("unknown mode", tried.stderr)


class RunProgramTest(unittest.TestCase):
    def test_no_display_is_told_in_one_line_before_anything_is_built(self):
        started = run(["scripts/run-program"], unset=("DISPLAY", "WAYLAND_DISPLAY"))
        self.assertEqual(started.returncode, 1)
        self.assertEqual(started.stdout, "")
        lines = started.stderr.splitlines()
        self.assertEqual(len(lines), 1, started.stderr)
        self.assertIn("no display", lines[0])
        self.assertIn("DISPLAY", lines[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
