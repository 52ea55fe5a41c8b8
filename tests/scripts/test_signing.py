"""Signing the Windows download (scripts/sign-release) and checking a signed
download against the source (scripts/check-signed-download), with
throwaway certificates that tests/signing/make-certificates makes each run,
on the archive this build packs."""

import hashlib
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The archive to sign: the one this build packs (CPack's configuration), or
# one packed already (on a machine that has no build, as Debian 13's check
# of the signing tools runs it).
CPACK_CONFIG = os.environ.get("BRONTAVI_CPACK_CONFIG")
ARCHIVE = os.environ.get("BRONTAVI_WINDOWS_ARCHIVE")
if not (CPACK_CONFIG or ARCHIVE):
    sys.exit("test_signing.py: give BRONTAVI_CPACK_CONFIG or BRONTAVI_WINDOWS_ARCHIVE")
SIGN = os.path.join(ROOT, "scripts", "sign-release")
CHECK = os.path.join(ROOT, "scripts", "check-signed-download")
PATIENCE = 300


def run(command, env_changes=None, unset=(), **options):
    env = dict(os.environ, **(env_changes or {}))
    for name in unset:
        env.pop(name, None)
    options.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=PATIENCE, **options)


def read_bytes(path):
    with open(path, "rb") as file:
        return file.read()


def snapshot(folder):
    """Every file in the folder with its bytes."""
    return {name: read_bytes(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}


def digests(folder):
    """Every file in the folder with its bytes' SHA-256: what a comparison
    that fails can print in full."""
    return {name: hashlib.sha256(data).hexdigest() for name, data in snapshot(folder).items()}


def member(archive, suffix):
    with zipfile.ZipFile(archive) as opened:
        [name] = [n for n in opened.namelist() if n.endswith(suffix)]
        return opened.read(name)


def rewritten(archive, out, suffix, change):
    """A copy of the archive with one member's bytes changed, the rest as they were."""
    with zipfile.ZipFile(archive) as old, zipfile.ZipFile(out, "w") as new:
        for info in old.infolist():
            data = old.read(info)
            new.writestr(info, change(data) if info.filename.endswith(suffix) else data,
                         compress_type=info.compress_type)
    return out


def with_members(archive, out, added=(), dropped=()):
    """A copy of the archive with members added beside the others (NAME,
    BYTES), or the ones named left out; the rest as they were."""
    with zipfile.ZipFile(archive) as old, zipfile.ZipFile(out, "w") as new:
        for info in old.infolist():
            if not any(info.filename.endswith(suffix) for suffix in dropped):
                new.writestr(info, old.read(info), compress_type=info.compress_type)
        top = old.namelist()[0].split("/", 1)[0]
        for name, data in added:
            new.writestr(f"{top}/{name}", data)
    return out


def read_terminal(controller, wanted):
    """What the program shows on its terminal, up to the words wanted, or
    (None) until it closes the terminal; fails at once if it closes first."""
    shown = b""
    while wanted is None or wanted not in shown:
        ready, _, _ = select.select([controller], [], [], PATIENCE)
        if not ready:
            raise AssertionError(f"nothing more on the terminal: {shown!r}")
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # the program's end of the terminal is closed
            chunk = b""
        if not chunk:
            if wanted is not None:
                raise AssertionError(f"the terminal closed before {wanted!r}: {shown!r}")
            return shown
        shown += chunk
    return shown


def one_byte_changed(offset):
    return lambda data: data[:offset] + bytes([data[offset] ^ 0x01]) + data[offset + 1:]


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="brontavi-signing-")
        cls.certificates = os.path.join(cls.work.name, "certificates")
        subprocess.run([os.path.join(ROOT, "tests", "signing", "make-certificates"), cls.certificates],
                       check=True, timeout=PATIENCE)
        with open(os.path.join(cls.certificates, "password"), encoding="ascii") as file:
            cls.password = file.read().strip()
        # What scripts/release leaves: the archive this build packs, a
        # package (a stand-in: only its bytes count here) and SHA256SUMS.
        cls.release = os.path.join(cls.work.name, "release")
        os.makedirs(cls.release)
        if ARCHIVE:
            shutil.copy(ARCHIVE, cls.release)
        else:
            subprocess.run(["cpack", "-G", "ZIP", "--config", CPACK_CONFIG, "-B", cls.release], check=True,
                           stdout=subprocess.DEVNULL, timeout=PATIENCE)
            shutil.rmtree(os.path.join(cls.release, "_CPack_Packages"))
        [cls.archive_name] = [n for n in os.listdir(cls.release) if n.endswith("-windows.zip")]
        version = cls.archive_name[len("brontavi-set-"):-len("-windows.zip")]
        cls.package_name = f"brontavi-set_{version}_amd64.deb"
        with open(os.path.join(cls.release, cls.package_name), "wb") as package:
            package.write(b"a package's bytes")
        subprocess.run("sha256sum -- *.deb *.zip >SHA256SUMS", shell=True, cwd=cls.release, check=True)
        cls.base = cls.archive_name[:-len(".zip")]
        # One signed release, which the tests read and spoil copies of.
        cls.dist = cls.fresh_release("signed")
        signed = cls.sign_release(cls.dist)
        assert signed.returncode == 0, signed.stderr
        cls.signed_output = signed.stdout + signed.stderr
        cls.unsigned = os.path.join(cls.dist, cls.archive_name)
        cls.signed = os.path.join(cls.dist, cls.base + "-signed.zip")
        cls.signature = os.path.join(cls.dist, cls.base + "-signature.p7s")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def fresh_release(cls, name):
        folder = os.path.join(cls.work.name, name, "dist")
        shutil.copytree(cls.release, folder)
        return folder

    @classmethod
    def sign_release(cls, dist, certificate="signer.p12", env_changes=None, unset=(), extra=()):
        env = {"BRONTAVI_SIGNING_PASSWORD": cls.password, **(env_changes or {})}
        return run([SIGN, *extra, "--dist", dist, os.path.join(cls.certificates, certificate)],
                   env, unset)

    def check(self, signed, signature, unsigned=None):
        return run([CHECK, "--unsigned", unsigned or self.unsigned, signed, signature])

    def exe(self, archive, folder=None):
        path = os.path.join(folder or tempfile.mkdtemp(dir=self.work.name), "Brontavi_SET.exe")
        with open(path, "wb") as file:
            file.write(member(archive, "/Brontavi_SET.exe"))
        return path

    # -- signing --

    def test_signing_adds_the_signed_archive_and_signature_and_lists_every_artifact(self):
        files = snapshot(self.dist)
        self.assertEqual(sorted(files), sorted(os.listdir(self.release) + [
            self.base + "-signed.zip", self.base + "-signature.p7s"]))
        # The unsigned artifacts as scripts/release left them.
        release = snapshot(self.release)
        for name in (self.archive_name, self.package_name):
            self.assertEqual(files[name], release[name], name)
        # SHA256SUMS: every artifact, each line checking.
        listed = [line.split("  ", 1)[1] for line in files["SHA256SUMS"].decode().splitlines()]
        self.assertEqual(sorted(listed), sorted(set(files) - {"SHA256SUMS"}))
        checked = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=self.dist)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        # The signed archive: the same members, dated alike; a signed exe.
        with zipfile.ZipFile(self.unsigned) as unsigned, zipfile.ZipFile(self.signed) as signed:
            self.assertEqual([(i.filename, i.date_time, i.extra, i.external_attr) for i in unsigned.infolist()],
                             [(i.filename, i.date_time, i.extra, i.external_attr) for i in signed.infolist()])
            for name in unsigned.namelist():
                if name.endswith("/Brontavi_SET.exe"):
                    self.assertNotEqual(unsigned.read(name), signed.read(name))
                else:
                    self.assertEqual(unsigned.read(name), signed.read(name), name)
        self.assertIn("signed by CN = Brontavi Test Publisher", self.signed_output)

    def test_the_signature_verifies_against_its_root(self):
        exe = self.exe(self.signed)
        verified = run(["osslsigncode", "verify", "-CAfile", os.path.join(self.certificates, "ca.pem"),
                        "-in", exe])
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("SHA256", verified.stdout)
        self.assertIn("Text description: Brontavi_SET", verified.stdout)
        self.assertIn("URL description: https://harvendel.example/", verified.stdout)

    def test_refused_with_one_line_and_nothing_written(self):
        cases = [
            ("no password", "signer.p12", {}, ("BRONTAVI_SIGNING_PASSWORD",), "no password"),
            ("a wrong password", "signer.p12", {"BRONTAVI_SIGNING_PASSWORD": "not the password"}, (),
             "the password does not open"),
            ("an expired certificate", "expired.p12", {}, (), "expired on Feb  1 00:00:00 2020 GMT"),
            ("a certificate not valid yet", "not-yet-valid.p12", {}, (), "is not valid before"),
            ("a certificate not for code", "not-for-code.p12", {}, (),
             "is not for code signing (its extended key usage: TLS Web Server Authentication)"),
            ("no such file", "no-such.p12", {}, (), "no such file"),
        ]
        for what, certificate, env_changes, unset, said in cases:
            with self.subTest(what):
                dist = self.fresh_release(what.replace(" ", "-"))
                before = digests(dist)
                refused = self.sign_release(dist, certificate, env_changes, unset)
                self.assertEqual(refused.returncode, 1, refused.stderr)
                self.assertEqual(len(refused.stderr.splitlines()), 1, refused.stderr)
                self.assertIn(said, refused.stderr)
                self.assertEqual(refused.stdout, "")
                self.assertEqual(digests(dist), before)
                self.assertEqual(sorted(os.listdir(os.path.dirname(dist))), ["dist"])

    def test_paths_may_be_given_relative_to_where_it_is_run(self):
        dist = self.fresh_release("relative")
        here = os.path.dirname(dist)
        signed = run([SIGN, "--dist", os.path.basename(dist),
                      os.path.relpath(os.path.join(self.certificates, "signer.p12"), here)],
                     {"BRONTAVI_SIGNING_PASSWORD": self.password}, cwd=here)
        self.assertEqual(signed.returncode, 0, signed.stdout + signed.stderr)
        self.assertEqual(sorted(digests(dist)), sorted(digests(self.dist)))
        checked = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_the_default_folder_is_the_projects_build_dist(self):
        # A project of the scripts alone, its release where scripts/release
        # leaves it, signed from elsewhere with no --dist.
        project = os.path.join(self.work.name, "project")
        shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(project, "scripts"))
        dist = os.path.join(project, "build", "dist")
        shutil.copytree(self.release, dist)
        signed = run([os.path.join(project, "scripts", "sign-release"),
                      os.path.join(self.certificates, "signer.p12")],
                     {"BRONTAVI_SIGNING_PASSWORD": self.password}, cwd=self.work.name)
        self.assertEqual(signed.returncode, 0, signed.stdout + signed.stderr)
        self.assertEqual(sorted(digests(dist)), sorted(digests(self.dist)))
        self.assertEqual(sorted(os.listdir(os.path.join(project, "build"))), ["dist"])

    def test_signing_again_replaces_the_earlier_signature_everywhere(self):
        # As when a release is signed again to add a time stamp: here with
        # another certificate, so that the two signatures differ.
        dist = self.fresh_release("twice")
        self.assertEqual(self.sign_release(dist).returncode, 0)
        again = self.sign_release(dist, "other.p12")
        self.assertEqual(again.returncode, 0, again.stderr)
        files = snapshot(dist)
        self.assertEqual(sorted(files), sorted(snapshot(self.dist)))
        self.assertNotEqual(files[self.base + "-signature.p7s"], read_bytes(self.signature))
        listed = [line.split("  ", 1)[1] for line in files["SHA256SUMS"].decode().splitlines()]
        self.assertEqual(sorted(listed), sorted(set(files) - {"SHA256SUMS"}))
        checked = run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_a_sums_check_that_fails_leaves_the_release_as_it_was(self):
        # A stand-in sha256sum whose every check fails: what sign-release
        # would write is then refused before anything reaches the folder.
        stand_ins = tempfile.mkdtemp(dir=self.work.name)
        with open(os.path.join(stand_ins, "sha256sum"), "w", encoding="utf-8") as script:
            script.write('#!/bin/sh\nfor a; do [ "$a" != --check ] || { echo "x: FAILED"; exit 1; }; done\n'
                         f'exec {shutil.which("sha256sum")} "$@"\n')
        os.chmod(os.path.join(stand_ins, "sha256sum"), 0o755)
        path = {"PATH": stand_ins + os.pathsep + os.environ["PATH"]}
        for what, first in (("unsigned", None), ("signed before", "signer.p12")):
            with self.subTest(what):
                dist = self.fresh_release("sums-" + what.replace(" ", "-"))
                if first:
                    self.assertEqual(self.sign_release(dist, first).returncode, 0)
                before = digests(dist)
                refused = self.sign_release(dist, "other.p12", env_changes=path)
                self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
                self.assertEqual(digests(dist), before)
                self.assertIn("SHA256SUMS would not hold", refused.stderr)
                self.assertIn(dist, refused.stderr)
                self.assertEqual(sorted(os.listdir(os.path.dirname(dist))), ["dist"])

    def test_the_password_and_key_never_show(self):
        # Stand-ins for the tools that take the password write down how they
        # were called, for the process list, then run the real ones.
        log = os.path.join(self.work.name, "calls")
        stand_ins = tempfile.mkdtemp(dir=self.work.name)
        for tool in ("osslsigncode", "openssl"):
            with open(os.path.join(stand_ins, tool), "w", encoding="utf-8") as script:
                script.write(f'#!/bin/sh\nprintf "%s " "$0" "$@" >>{log}\necho >>{log}\n'
                             f'exec {shutil.which(tool)} "$@"\n')
            os.chmod(os.path.join(stand_ins, tool), 0o755)
        path = {"PATH": stand_ins + os.pathsep + os.environ["PATH"]}
        signed = self.sign_release(self.fresh_release("watched"), env_changes=path)
        wrong = self.sign_release(self.fresh_release("watched-wrong"),
                                  env_changes={**path, "BRONTAVI_SIGNING_PASSWORD": "wrong-" + self.password})
        self.assertEqual((signed.returncode, wrong.returncode), (0, 1), signed.stderr + wrong.stderr)
        calls = read_bytes(log).decode()
        self.assertIn("osslsigncode sign", calls)
        for shown in (calls, signed.stdout, signed.stderr, wrong.stdout, wrong.stderr):
            self.assertNotIn(self.password, shown)
            self.assertNotIn("PRIVATE KEY", shown)

    def test_the_password_asked_on_a_terminal_is_not_echoed(self):
        controller, terminal = pty.openpty()
        process = subprocess.Popen(
            [SIGN, "--dist", self.fresh_release("asked"), os.path.join(self.certificates, "signer.p12")],
            env={k: v for k, v in os.environ.items() if k != "BRONTAVI_SIGNING_PASSWORD"},
            stdin=terminal, stdout=terminal, stderr=terminal)
        os.close(terminal)
        try:
            shown = read_terminal(controller, b"password of")
            os.write(controller, self.password.encode() + b"\n")
            shown += read_terminal(controller, None)
            self.assertEqual(process.wait(timeout=PATIENCE), 0, shown)
        finally:
            os.close(controller)
            if process.poll() is None:
                process.kill()
        self.assertIn(b"signed by", shown)
        self.assertNotIn(self.password.encode(), shown)

    def test_a_time_stamp_that_cannot_be_had_is_refused(self):
        # Nothing listens on port 9 of the loopback: the time-stamping
        # request is refused at once, and the signing with it.
        dist = self.fresh_release("time-stamp")
        before = digests(dist)
        refused = self.sign_release(dist, extra=("--timestamp", "http://127.0.0.1:9/"))
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn("osslsigncode could not sign", refused.stderr)
        self.assertEqual(digests(dist), before)

    # -- checking a download --

    def test_the_signed_download_is_the_source_with_the_signature(self):
        checked = self.check(self.signed, self.signature)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("same bytes", checked.stdout)
        self.assertIn("signed by CN = Brontavi Test Publisher, O = Harvendel Test (issued by CN = Brontavi "
                      "Test Root)", checked.stdout)

    def test_a_download_that_differs_is_named_and_fails(self):
        folder = tempfile.mkdtemp(dir=self.work.name)
        other_dist = self.fresh_release("other")
        self.assertEqual(self.sign_release(other_dist, "other.p12").returncode, 0)
        other_signature = os.path.join(other_dist, self.base + "-signature.p7s")
        cut_signature = os.path.join(folder, "cut.p7s")
        with open(cut_signature, "wb") as file:
            file.write(read_bytes(self.signature)[:-40])
        cases = [
            ("one byte of the signed exe changed",
             rewritten(self.signed, os.path.join(folder, "a.zip"), "/Brontavi_SET.exe", one_byte_changed(0x1000)),
             self.signature, None, "is not the rebuilt exe with this signature"),
            ("a signature from another certificate", self.signed, other_signature, None,
             "is not the signature that"),
            ("the unsigned build differing from the one signed", self.signed, self.signature,
             rewritten(self.unsigned, os.path.join(folder, "b.zip"), "/Brontavi_SET.exe",
                       one_byte_changed(0x1000)),
             "made for other bytes than the rebuilt exe"),
            ("the read-me changed",
             rewritten(self.signed, os.path.join(folder, "c.zip"), "/README.txt", lambda d: d + b"\r\n"),
             self.signature, None, "other members: " + self.base + "/README.txt (other bytes)"),
            ("the read-me's device address changed, its length kept",
             rewritten(self.signed, os.path.join(folder, "d.zip"), "/README.txt",
                       lambda d: d.replace(b"192.168.1.222", b"192.168.1.223")),
             self.signature, None, "other members: " + self.base + "/README.txt (other bytes)"),
            ("a signature cut short", self.signed, cut_signature, None, "is not the signature that"),
            # A DLL beside the exe is loaded before the system's own.
            ("a DLL added beside the exe",
             with_members(self.signed, os.path.join(folder, "e.zip"), added=[("version.dll", b"MZ\x90\x00")]),
             self.signature, None, "other members: " + self.base + "/version.dll (not in this build)"),
            ("a script added in a folder of its own",
             with_members(self.signed, os.path.join(folder, "f.zip"), added=[("tools/start.bat", b"@echo off\r\n")]),
             self.signature, None, "other members: " + self.base + "/tools/start.bat (not in this build)"),
            ("the notices left out",
             with_members(self.signed, os.path.join(folder, "g.zip"), dropped=["/NOTICES.txt"]),
             self.signature, None, "other members: " + self.base + "/NOTICES.txt (missing from the download)"),
        ]
        for what, signed, signature, unsigned, said in cases:
            with self.subTest(what):
                checked = self.check(signed, signature, unsigned)
                self.assertEqual(checked.returncode, 1, checked.stdout + checked.stderr)
                self.assertIn("differs: ", checked.stdout)
                self.assertIn(said, checked.stdout)
                self.assertNotIn("same bytes", checked.stdout)

    def test_a_download_signed_throughout_by_another_names_its_signer(self):
        other_dist = self.fresh_release("other-throughout")
        self.assertEqual(self.sign_release(other_dist, "other.p12").returncode, 0)
        checked = self.check(os.path.join(other_dist, self.base + "-signed.zip"),
                             os.path.join(other_dist, self.base + "-signature.p7s"))
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("signed by CN = Another Publisher", checked.stdout)
        self.assertNotIn("Brontavi Test Publisher", checked.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
