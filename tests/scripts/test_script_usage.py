"""Every executable in the tree (the scripts in scripts/, CI's .ci/run, the
tests' and the tools' own), asked for help or given an argument it does
not know, in a copy of the tree: it says its usage and does nothing else.
The commands that do a script's work (building, installing, booting,
signing) are stand-ins on PATH that write down that they were called; the
tree, its build/ with a signed release in it, the cache and the temporary
folder are compared before and after. The test machine's own scripts, run
here with no argument inside a user, mount and network namespace of their
own, refuse to do anything outside the machine."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
# Every executable file the tree holds, tracked or about to be.
SCRIPTS = sorted(
    name for name in subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                    cwd=ROOT, stdout=subprocess.PIPE, check=True).stdout.decode().split("\0")
    if name and os.path.isfile(os.path.join(ROOT, name)) and os.access(os.path.join(ROOT, name), os.X_OK))
# Those that run only inside the test machine.
MACHINE_ONLY = ["tests/windows-vm/init", "tests/windows-vm/prepare-prefix", "tests/windows-vm/run-bench",
                "tests/windows-vm/run-cases"]

# What does the work: none of them may be called.
WORKERS = ("apt-get", "sudo", "cmake", "ctest", "cpack", "ninja", "debootstrap", "chroot", "mount",
           "umount", "qemu-system-x86_64", "Xvfb", "xvfb-run", "weston", "wine", "wineserver", "wineboot",
           "dpkg-deb", "lintian", "osslsigncode", "openssl", "unshare", "nsenter", "clang-format",
           "clang-tidy", "cppcheck", "shellcheck", "git", "rm", "mkdir", "cp", "mv", "install", "python3",
           "xdotool", "import", "dbus-run-session", "ip", "modprobe", "mkfs.ext4", "rsvg-convert",
           "convert", "sync")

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
    "packaging/make-windows-icon": [["extra"]],
    "tests/e2e/run-desktop-test.sh": [[], ["suite"]],
    "tests/signing/make-certificates": [[], ["folder", "extra"]],
    "tests/signing/sign-for-tests": [["only-one.exe"]],
    "tests/windows-vm/build-machine": [["bookworm"], ["bookworm", "a", "b", "c"]],
    "tests/windows-vm/init": [["quiet"]],
    "tests/windows-vm/prepare-prefix": [["extra"]],
    "tests/windows-vm/run-bench": [["extra"]],
    "tests/windows-vm/run-cases": [["extra"]],
    "tests/windows/own-wine-prefix": [[]],
    "tools/in-device-netns.sh": [[]],
    "tools/network.py": [[], ["try", "link"], ["--list", "extra"]],
}
# Those whose arguments after the first are a command's, or a suite's, to
# run: --help there is that command's.
WRAPPERS = ["tests/e2e/run-desktop-test.sh", "tests/windows/own-wine-prefix", "tools/in-device-netns.sh"]

# A right argument, then one too many: the one too many is named.
ONE_TOO_MANY = {
    "scripts/check-fresh-machine": ["bookworm", "extra"],
    "scripts/check-reproducible": ["windows-x86", "extra"],
    "scripts/run-tests": ["--with-windows-x86", "extra"],
    "scripts/try-without-hardware": ["ok", "extra"],
    "scripts/screenshot": ["--docs", "extra"],
    "tests/signing/make-certificates": ["folder", "extra"],
    "tools/network.py": ["--list", "extra"],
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

    def run_script(self, name, arguments, inside=()):
        """Runs the copy's script (inside the command given, if any); fails
        where it changed anything or called a worker. A Python script is
        run by the system's Python, which PATH's stand-in would not be."""
        before = snapshot(self.tree, self.cache, self.temporary)
        path = os.path.join(self.tree, name)
        with open(path, "rb") as script:
            python = b"python" in script.readline()
        ran = subprocess.run([*inside, *(["/usr/bin/python3"] if python else []), path, *arguments], cwd=self.tree,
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

    def test_help_anywhere_on_the_line_says_the_usage(self):
        # After an argument the script takes, or one it does not: asking for
        # help wins, as it does first.
        for name in SCRIPTS:
            if name in WRAPPERS:
                continue
            for before in (OTHER_UNKNOWN[name][0] or ["extra"], ["extra", "more"]):
                with self.subTest(script=name, before=before):
                    ran = self.run_script(name, [*before, "--help"])
                    self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
                    self.assertEqual(ran.stderr, "")
                    self.assertIn(name, ran.stdout)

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
                    if arguments == ["--no-such-option"]:
                        self.assertIn("'--no-such-option'", first)

    def test_of_one_argument_too_many_that_one_is_named(self):
        for name, arguments in ONE_TOO_MANY.items():
            with self.subTest(script=name, arguments=arguments):
                ran = self.run_script(name, arguments)
                self.assertEqual(ran.returncode, 2, ran.stdout + ran.stderr)
                self.assertIn(f"unknown argument '{arguments[-1]}'", ran.stderr.splitlines()[0])

    @unittest.skipUnless(subprocess.run(["unshare", "-rmnp", "--fork", "--mount-proc", "true"],
                                        stderr=subprocess.DEVNULL).returncode == 0,
                         "no private user, mount, network and process namespaces here")
    def test_the_test_machines_scripts_refuse_to_run_anywhere_else(self):
        # Run with no argument, as the machine runs them: inside namespaces of
        # their own, where even a guard that let them through could reach no
        # mount, address or power switch of this computer; init also as
        # process 1 of its namespace, as it would be in the machine.
        cases = [(name, ["/usr/bin/unshare", "-rmn", "--fork"]) for name in MACHINE_ONLY]
        cases.append(("tests/windows-vm/init", ["/usr/bin/unshare", "-rmnp", "--fork", "--mount-proc"]))
        for name, inside in cases:
            with self.subTest(script=name, inside=inside):
                ran = self.run_script(name, [], inside)
                self.assertEqual(ran.returncode, 1, ran.stdout + ran.stderr)
                self.assertEqual(ran.stdout, "")
                self.assertIn("refusing to run here", ran.stderr)

    def test_release_refuses_to_overwrite_a_signed_release_and_names_its_files(self):
        ran = self.run_script("scripts/release", [])
        self.assertEqual(ran.returncode, 1, ran.stdout + ran.stderr)
        self.assertIn("build/dist/brontavi-set-9.9.9-windows-signature.p7s "
                      "build/dist/brontavi-set-9.9.9-windows-signed.zip", ran.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
