"""Every script in scripts/, and CI's .ci/run, asked for help or given an
argument it does not know, in a copy of the tree: it says its usage and
does nothing else. The
commands that do a script's work (building, installing, booting, signing)
are stand-ins on PATH that write down that they were called; the tree, its
build/ with a signed release in it, the cache and the temporary folder are
compared before and after."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPTS = sorted([f"scripts/{name}" for name in os.listdir(os.path.join(ROOT, "scripts"))
                  if os.path.isfile(os.path.join(ROOT, "scripts", name))] + [".ci/run"])

# What does the work: none of them may be called.
WORKERS = ("apt-get", "sudo", "cmake", "ctest", "cpack", "ninja", "debootstrap", "chroot", "mount",
           "qemu-system-x86_64", "Xvfb", "weston", "wine", "wineserver", "wineboot", "dpkg-deb",
           "lintian", "osslsigncode", "openssl", "unshare", "nsenter", "clang-format", "clang-tidy",
           "cppcheck", "git", "rm", "mkdir", "cp", "mv", "python3", "xdotool", "import")

# Beside --no-such-option: arguments of the right shape that the script
# still does not take.
OTHER_UNKNOWN = {
    "scripts/bench": [["many"], ["0"], ["80", "90"]],
    "scripts/build": [["no-such-preset"], ["base"]],
    "scripts/check-fresh-machine": [["sid"], ["bookworm", "trixie"]],
    "scripts/check-package": [["extra"]],
    "scripts/check-reproducible": [["linux"]],
    "scripts/check-signed-download": [["only-one.zip"]],
    "scripts/check-windows-x86": [["-k"], ["-x"]],
    "scripts/install-dependencies": [["extra"]],
    "scripts/lint": [["extra"]],
    "scripts/release": [["extra"]],
    "scripts/run-program": [["extra"]],
    "scripts/run-tests": [["--with-windows-x86", "extra"], ["--with-debian-13", "--with-debian-12"]],
    "scripts/check-debian-13": [["trixie"]],
    "scripts/screenshot": [["out.png", "0"], ["out.png", "2", "extra"], ["--docs", "extra"]],
    "scripts/sign-release": [[], ["a.p12", "b.p12"], ["--dist"]],
    "scripts/try-without-hardware": [["ok", "extra"]],
    ".ci/run": [["--with-windows-x86"], ["--with-debian-13"]],
}


def snapshot(*folders):
    """Every path under the folders, with its mode and, for a file, its bytes' hash."""
    seen = {}
    for folder in folders:
        for parent, dirs, files in os.walk(folder):
            for name in dirs + files:
                path = os.path.join(parent, name)
                status = os.lstat(path)
                digest = None
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as file:
                        digest = hashlib.sha256(file.read()).hexdigest()
                seen[path] = (status.st_mode, digest)
    return seen


class ScriptUsageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="brontavi-script-usage-")
        cls.tree = os.path.join(cls.work.name, "tree")
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                cwd=ROOT, stdout=subprocess.PIPE, check=True).stdout.decode()
        for name in filter(None, listed.split("\0")):
            source = os.path.join(ROOT, name)
            if os.path.isfile(source):
                os.makedirs(os.path.dirname(os.path.join(cls.tree, name)), exist_ok=True)
                shutil.copy2(source, os.path.join(cls.tree, name))
        # A signed release and a build, as a maintainer's tree has them.
        dist = os.path.join(cls.tree, "build", "dist")
        os.makedirs(dist)
        for name in ("brontavi-set-9.9.9-windows.zip", "brontavi-set-9.9.9-windows-signed.zip",
                     "brontavi-set-9.9.9-windows-signature.p7s", "SHA256SUMS"):
            with open(os.path.join(dist, name), "w", encoding="ascii") as file:
                file.write(name)
        os.makedirs(os.path.join(cls.tree, "build", "release"))
        cls.cache = os.path.join(cls.work.name, "cache")
        os.makedirs(os.path.join(cls.cache, "brontavi-set", "windows-x86-vm"))
        cls.temporary = os.path.join(cls.work.name, "tmp")
        os.makedirs(cls.temporary)
        cls.calls = os.path.join(cls.work.name, "calls")
        stand_ins = os.path.join(cls.work.name, "stand-ins")
        os.makedirs(stand_ins)
        for worker in WORKERS:
            path = os.path.join(stand_ins, worker)
            with open(path, "w", encoding="ascii") as script:
                script.write(f'#!/bin/sh\necho "{worker} $*" >>{cls.calls}\nexit 97\n')
            os.chmod(path, 0o755)
        cls.env = {
            "PATH": stand_ins + os.pathsep + os.environ["PATH"],
            "HOME": os.path.join(cls.work.name, "home"),
            "XDG_CACHE_HOME": cls.cache,
            "TMPDIR": cls.temporary,
            "BRONTAVI_SIGNING_PASSWORD": "not used",
            "DISPLAY": ":97",
        }

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def run_script(self, name, arguments):
        """Runs the copy's script; fails where it changed anything or called a worker."""
        before = snapshot(self.tree, self.cache, self.temporary)
        ran = subprocess.run([os.path.join(self.tree, name), *arguments], cwd=self.tree,
                             env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(snapshot(self.tree, self.cache, self.temporary), before,
                         f"{name} {arguments} changed files: {ran.stdout}{ran.stderr}")
        called = ""
        if os.path.exists(self.calls):
            with open(self.calls, encoding="utf-8") as log:
                called = log.read()
            os.remove(self.calls)
        self.assertEqual(called, "", f"{name} {arguments} went on to its work")
        return ran

    def test_help_says_the_usage_and_does_nothing_else(self):
        for name in SCRIPTS:
            for asked in ("--help", "-h"):
                with self.subTest(script=name, asked=asked):
                    ran = self.run_script(name, [asked])
                    self.assertEqual(ran.returncode, 0, ran.stderr)
                    self.assertEqual(ran.stderr, "")
                    self.assertIn(name, ran.stdout)
                    self.assertIn("Needs", ran.stdout)
                    self.assertFalse(ran.stdout.startswith("!"), "the interpreter line is no usage")

    def test_an_unknown_argument_is_refused_with_the_usage(self):
        self.assertEqual(sorted(OTHER_UNKNOWN), SCRIPTS, "each script has its own wrong arguments")
        for name in SCRIPTS:
            for arguments in [["--no-such-option"], *OTHER_UNKNOWN[name]]:
                with self.subTest(script=name, arguments=arguments):
                    ran = self.run_script(name, arguments)
                    self.assertEqual(ran.returncode, 2, ran.stdout + ran.stderr)
                    self.assertEqual(ran.stdout, "")
                    first, *usage = ran.stderr.splitlines()
                    self.assertTrue(first.startswith(f"{os.path.basename(name)}: "), first)
                    self.assertIn(name, "\n".join(usage))

    def test_release_refuses_to_overwrite_a_signed_release_and_names_its_files(self):
        ran = self.run_script("scripts/release", [])
        self.assertEqual(ran.returncode, 1, ran.stdout + ran.stderr)
        self.assertIn("build/dist/brontavi-set-9.9.9-windows-signature.p7s "
                      "build/dist/brontavi-set-9.9.9-windows-signed.zip", ran.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
