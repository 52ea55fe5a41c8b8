"""scripts/check-reproducible against faults planted in a copy of this tree:
a program that takes in something of the build's surroundings must fail the
check, naming what differs; the tree as it is must pass it."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as lists:
    VERSION = re.search(r"^project\(\S+ VERSION (\S+)", lists.read(), re.MULTILINE).group(1)

# What each case adds to which file of the copy, and whether the two builds
# must then differ.
DATE = ("windows/Brontavi_SET.cpp", '\nextern const char builtOn[];\nconst char builtOn[] = __DATE__;\n')
FOLDER_DEFINITION = ("windows/CMakeLists.txt",
                     '\ntarget_compile_definitions(Brontavi_SET PRIVATE BUILT_IN="${CMAKE_BINARY_DIR}")\n')
FOLDER = ("windows/Brontavi_SET.cpp", '\nextern const char builtIn[];\nconst char builtIn[] = BUILT_IN;\n')
# The tree as it is passes the same check in the test command's own stage
# (reproducible release): only the plants are built here.
CASES = {
    "the local date in a string": ([DATE], False),
    "the build folder in a string": ([FOLDER_DEFINITION, FOLDER], False),
}


def copy_of_this_tree(destination):
    """The working tree as it is, uncommitted changes included, with its
    history (the build takes its time from the commit)."""
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], check=True, stdout=subprocess.PIPE).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = os.path.join(ROOT, name)
        if os.path.isfile(source):
            os.makedirs(os.path.join(destination, os.path.dirname(name)), exist_ok=True)
            shutil.copy2(source, os.path.join(destination, name))
    shutil.copytree(os.path.join(ROOT, ".git"), os.path.join(destination, ".git"), symlinks=True)


class CheckReproducibleTest(unittest.TestCase):
    def test_planted_sources_of_difference(self):
        for case, (plants, same) in CASES.items():
            with self.subTest(case), tempfile.TemporaryDirectory() as work:
                tree = os.path.join(work, "brontavi-set")
                copy_of_this_tree(tree)
                for name, text in plants:
                    with open(os.path.join(tree, name), "a", encoding="utf-8") as planted:
                        planted.write(text)
                checked = subprocess.run([os.path.join(tree, "scripts", "check-reproducible"),
                                          "windows-x86"], stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, timeout=900,
                                         stdin=subprocess.DEVNULL)
                lines = checked.stdout.splitlines()
                verdicts = [line for line in lines
                            if line.startswith(("check-reproducible: same bytes",
                                                "check-reproducible: DIFFERENT"))]
                if same:
                    self.assertEqual(checked.returncode, 0, checked.stdout)
                    self.assertEqual(len(verdicts), 2, checked.stdout)
                    self.assertTrue(all("same bytes: " in line for line in verdicts), checked.stdout)
                else:
                    self.assertEqual(checked.returncode, 1, checked.stdout)
                    self.assertIn("check-reproducible: DIFFERENT: Brontavi_SET.exe, 32-bit",
                                  checked.stdout)
                    self.assertIn(f"check-reproducible: DIFFERENT: brontavi-set-{VERSION}-windows.zip",
                                  checked.stdout)
                    self.assertIn("FAILED", lines[-1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
