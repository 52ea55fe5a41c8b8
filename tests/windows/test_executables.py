"""The Windows executables as Windows will load them: the build's own exe,
and the release archive with the exe a user starts. Read from their PE
headers; nothing here runs them (this machine runs no 32-bit Windows
program)."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import pe

PROGRAM = os.environ["BRONTAVI_WINDOWS_PROGRAM"]
MACHINE = os.environ["BRONTAVI_PE_MACHINE"]  # "i386" or "x86-64"
CPACK_CONFIG = os.environ.get("BRONTAVI_CPACK_CONFIG")  # where this build makes the archive
VERSION = os.environ.get("BRONTAVI_VERSION")
BINARY_DIR = os.environ["BRONTAVI_BINARY_DIR"]
# Written by the link beside the program: what it took, and the notices.
LINK_MAP = os.path.join(os.path.dirname(PROGRAM), "Brontavi_SET.map")
NOTICES = os.path.join(os.path.dirname(PROGRAM), "NOTICES.txt")
ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))


def commit_time():
    """The one time every time stamp in a release is: SOURCE_DATE_EPOCH where
    it is set, or else the time of the commit built."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["git", "-C", ROOT, "log", "-1", "--format=%ct"], check=True,
                              stdout=subprocess.PIPE, text=True).stdout)


def extended_mtime(extra):
    """The modification time of a zip entry's extended time stamp field
    (0x5455), the one unzip and Windows' Explorer show in UTC."""
    while len(extra) >= 4:
        kind, size = struct.unpack_from("<HH", extra)
        if kind == 0x5455 and extra[4] & 1:
            return struct.unpack_from("<I", extra, 5)[0]
        extra = extra[4 + size:]
    return None

XP, VISTA, W2000, W7 = "Windows XP", "Windows Vista", "Windows 2000", "Windows 7"
RELEASES_UP_TO_7 = {W2000, XP, VISTA, W7}

# Every function the executables import today, built with the mingw-w64 of
# Debian 12 or of Debian 13, with the minimum supported
# client that Microsoft's documentation gives for it. An import not listed
# here fails the test: look its minimum up before adding it. The C runtime
# msvcrt.dll comes with every Windows; its secure (_s) functions since Vista.
WINDOWS_7_IMPORTS = {
    "kernel32.dll": {
        **dict.fromkeys([
            "CloseHandle", "CreateEventA", "CreateSemaphoreA", "DeleteCriticalSection",
            "DuplicateHandle", "EnterCriticalSection", "FileTimeToSystemTime", "FormatMessageA",
            "FreeLibrary", "GetCurrentProcess", "GetCurrentProcessId", "GetCurrentThread", "GetCurrentThreadId",
            "GetHandleInformation", "GetLastError", "GetModuleFileNameW", "GetModuleHandleA",
            "GetSystemDirectoryW",
            "GetModuleHandleW", "GetProcAddress", "GetProcessAffinityMask", "GetProcessTimes",
            "GetStartupInfoW", "GetSystemTimeAdjustment", "GetSystemTimeAsFileTime",
            "GetThreadPriority", "GetThreadTimes", "GetTickCount", "InitializeCriticalSection",
            "IsDBCSLeadByteEx", "IsDebuggerPresent", "LeaveCriticalSection", "LoadLibraryA",
            "LoadLibraryW", "LocalFree", "MulDiv", "MultiByteToWideChar", "OpenProcess",
            "OutputDebugStringA",
            "QueryPerformanceCounter", "QueryPerformanceFrequency", "RaiseException",
            "ReleaseSemaphore", "ResetEvent", "ResumeThread", "SetEvent", "SetLastError",
            "SetProcessAffinityMask", "SetSystemTime", "SetThreadPriority",
            "SetUnhandledExceptionFilter", "Sleep", "SuspendThread", "TlsAlloc", "TlsGetValue",
            "TlsSetValue", "TryEnterCriticalSection", "VirtualProtect", "VirtualQuery",
            "WaitForMultipleObjects", "WaitForSingleObject", "WideCharToMultiByte"], W2000),
        **dict.fromkeys([
            "AddVectoredExceptionHandler", "RemoveVectoredExceptionHandler", "GetThreadContext",
            "SetThreadContext", "RtlCaptureContext", "RtlLookupFunctionEntry", "RtlUnwindEx",
            "RtlVirtualUnwind", "__C_specific_handler"], XP),
        "GetTickCount64": VISTA,
    },
    "user32.dll": dict.fromkeys([
        "CallNextHookEx", "CreateWindowExW", "DefWindowProcW", "DestroyWindow",
        "DispatchMessageW", "EnableWindow", "GetClassNameW", "GetClientRect", "GetDC",
        "GetDlgCtrlID", "GetDlgItem", "GetFocus", "GetKeyState", "GetMessageW", "GetMonitorInfoW", "GetNextDlgTabItem",
        "GetSysColor", "GetSysColorBrush", "GetSystemMetrics", "GetWindowLongPtrW",
        "GetWindowLongW", "GetWindowRect", "GetWindowTextLengthW", "GetWindowTextW", "IsChild",
        "IsDialogMessageW", "IsWindow", "KillTimer", "LoadCursorW", "LoadIconW",
        "MapWindowPoints", "MessageBoxW", "MonitorFromPoint", "PostMessageW", "PostQuitMessage",
        "RegisterClassExW", "RegisterWindowMessageW", "ReleaseDC", "SendMessageW", "SetFocus",
        "SetTimer", "SetWindowLongPtrW", "SetWindowLongW", "SetWindowPos", "SetWindowTextW",
        "SetWindowsHookExW", "ShowWindow", "SystemParametersInfoW", "TranslateMessage",
        "UnhookWindowsHookEx", "UpdateWindow"], W2000),
    "gdi32.dll": dict.fromkeys([
        "CreateFontIndirectW", "DeleteObject", "GetDeviceCaps", "GetGlyphIndicesW",
        "GetTextExtentPoint32W",
        "SelectObject", "SetBkColor", "SetBkMode", "SetTextColor"], W2000),
    "comctl32.dll": {
        "InitCommonControlsEx": W2000,
        **dict.fromkeys(["SetWindowSubclass", "DefSubclassProc", "RemoveWindowSubclass"], XP),
    },
    "ole32.dll": dict.fromkeys(["CoCreateInstance", "CoInitializeEx", "CoUninitialize"], W2000),
    "imm32.dll": {"ImmAssociateContextEx": W2000},
    "ws2_32.dll": {
        **dict.fromkeys([
            "WSAAsyncSelect", "WSAGetLastError", "WSAStartup", "closesocket", "connect", "htons",
            "recv", "send", "socket"], W2000),
        "inet_pton": VISTA,
    },
    "msvcrt.dll": {
        **dict.fromkeys([
            "___lc_codepage_func", "___mb_cur_max_func", "__iob_func", "__mb_cur_max",
            "__p__commode", "__p__fmode", "__p__wcmdln", "__set_app_type", "__setusermatherr",
            "__wgetmainargs", "__winitenv", "_amsg_exit", "_beginthreadex", "_cexit", "_close",
            "_commode", "_endthreadex", "_errno", "_fmode", "_initterm", "_iob", "_onexit",
            "_read", "_setjmp", "_setjmp3", "_strdup", "_ultoa", "_vsnprintf",
            "_wcmdln", "abort", "atoi", "calloc", "exit", "fprintf", "fputc", "fputs", "free",
            "fwrite", "getenv", "ldexp", "localeconv", "longjmp", "malloc", "memchr", "memcmp",
            "memcpy", "memmove", "memset", "printf", "realloc", "setlocale", "signal", "strchr",
            "strcmp", "strerror", "strlen", "strncmp", "strtoul", "vfprintf", "wcslen"], W2000),
        "_vscprintf": XP,
        "wcsncpy_s": VISTA,
    },
}

SUPPORTED_OS = {  # Windows 7, 8, 8.1, and 10 and 11
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}


class ExecutableChecks:
    def assert_loads_on_windows_7(self, image, machine):
        """A stripped GUI executable for the machine, with ASLR and NX, that
        imports only system functions every Windows from 7 on has."""
        read = pe.read_pe(image)
        self.assertEqual((read.magic, read.machine),
                         ("PE32", "i386") if machine == "i386" else ("PE32+", "x86-64"))
        self.assertEqual(read.subsystem, pe.GUI_SUBSYSTEM)
        self.assertEqual(read.dll_characteristics & pe.DYNAMIC_BASE, pe.DYNAMIC_BASE)
        self.assertEqual(read.dll_characteristics & pe.NX_COMPAT, pe.NX_COMPAT)
        self.assertIn(".reloc", read.sections)  # what lets ASLR move it
        self.assertEqual([n for n in read.sections if n.startswith(".debug")], [])
        self.assertEqual(read.symbols, 0)
        self.assertLessEqual(set(read.imports), set(WINDOWS_7_IMPORTS), "a DLL outside the system's")
        for dll, functions in read.imports.items():
            unknown = functions - set(WINDOWS_7_IMPORTS[dll])
            self.assertEqual(unknown, set(), f"imports of {dll} not checked against Windows 7")
            newer = {f: WINDOWS_7_IMPORTS[dll][f] for f in functions}
            newer = {f: since for f, since in newer.items() if since not in RELEASES_UP_TO_7}
            self.assertEqual(newer, {}, f"imports of {dll} that Windows 7 lacks")
        # Its socket is on Windows Sockets, imported from the system.
        self.assertIn("connect", read.imports["ws2_32.dll"])
        self.assertIn("LegalCopyright".encode("utf-16-le"), image)
        for system in SUPPORTED_OS:
            self.assertIn(f'<supportedOS Id="{system}"/>'.encode(), image)
        # No administrator asked for, and none guessed at by the installer
        # detection Windows applies to a 32-bit program that says nothing.
        self.assertIn(b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>', image)
        # The manifest's identity: the exe's own architecture, which Windows
        # holds it to, and the project's version.
        identity = re.search(rb"<assemblyIdentity [^>]*>", image).group(0)
        self.assertIn(b'processorArchitecture="%s"' % (b"x86" if machine == "i386" else b"amd64"), identity)
        self.assertIn(b'version="%s.0"' % VERSION.encode(), identity)


def linked_from_outside():
    """The files outside this build that the link took code from, each with
    the Debian package that holds it: the archives it took members of (the
    map's first section) and the objects it loaded."""
    with open(LINK_MAP, encoding="utf-8", errors="replace") as opened:
        text = opened.read()
    taken = text.split("Archive member included to satisfy reference by file (symbol)\n")[1]
    taken = taken.split("\nDiscarded input sections")[0]
    paths = set(re.findall(r"^(/\S+\.a)\(", taken, re.MULTILINE))
    paths |= set(re.findall(r"^LOAD (/\S+\.o)$", text, re.MULTILINE))
    outside = {}
    for path in {os.path.normpath(path) for path in paths}:
        if os.path.realpath(path).startswith(os.path.realpath(BINARY_DIR) + os.sep):
            continue
        owner = subprocess.run(["dpkg", "-S", path], stdout=subprocess.PIPE, text=True,
                               check=True).stdout.split(":", 1)[0]
        outside[path] = owner
    return outside


class ContainedLibrariesTest(unittest.TestCase):
    def test_the_notices_name_every_library_the_link_took_with_its_package(self):
        contained = linked_from_outside()
        names = {os.path.basename(path) for path in contained}
        # The static link, as the exe's own sources (rwlock.c) show in it.
        self.assertTrue({"libstdc++.a", "libgcc.a"} <= names, names)
        self.assertTrue(names & {"libpthread.a", "libwinpthread.a"}, names)
        with open(NOTICES, "rb") as opened:
            raw = opened.read()
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "Windows line ends")
        notices = raw.decode("utf-8")
        listing = notices.split("\r\n\r\n\r\n")[0]  # the list, before the terms
        for path, package in sorted(contained.items()):
            with self.subTest(os.path.basename(path)):
                entry = next((e for e in re.split(r"\r\n(?=- )", listing)
                              if re.search(rf"[(, ]{re.escape(os.path.basename(path))}[,)]", e)), None)
                self.assertIsNotNone(entry, f"{path} ({package}) is in the exe, not in NOTICES.txt")
                self.assertIn(package, " ".join(entry.split()))

    def test_the_threads_library_carries_its_copyright_and_permission_notice(self):
        with open(NOTICES, encoding="utf-8") as opened:
            notices = " ".join(opened.read().split())
        # What winpthreads' licence (MIT) asks every copy to include.
        self.assertIn("Copyright: 2011-2016 mingw-w64 project License: expat", notices)
        self.assertIn("Permission is hereby granted, free of charge, to any person obtaining", notices)
        self.assertIn("The above copyright notice and this permission notice shall be included in "
                      "all copies or substantial portions of the Software.", notices)


def copyright_paragraphs(path):
    """A Debian copyright file's paragraphs: each its first line's field
    values and, for License, the text below its name (continuation lines
    without their leading space, "." an empty line)."""
    with open(path, encoding="utf-8") as opened:
        blocks = re.split(r"\n[ \t]*\n", opened.read().strip())
    found = []
    for block in blocks:
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name].append("" if line.strip() == "." else line[1:])
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = [value.strip()]
        found.append(fields)
    return found


def folded(text):
    return " ".join(text.split())


class ContainedTermsTest(unittest.TestCase):
    """What the contained libraries' terms ask every binary copy to carry:
    the copyright lines and the licence texts themselves, read here from
    each package's copyright file."""

    @classmethod
    def setUpClass(cls):
        with open(NOTICES, encoding="utf-8") as opened:
            cls.notices = opened.read()
        cls.packages = sorted(set(linked_from_outside().values()))

    def test_the_runtime_carries_its_own_copyright_and_licence(self):
        # The mingw-w64 runtime's own paragraph (Files: *): ZPL-2.1, whose
        # clause 2 asks every binary copy to reproduce the notice.
        runtimes = [p for p in self.packages if re.match(r"^mingw-w64-(i686|x86-64)-dev$", p)]
        self.assertTrue(runtimes, self.packages)
        for package in runtimes:
            with self.subTest(package):
                own = next(p for p in copyright_paragraphs(f"/usr/share/doc/{package}/copyright")
                           if p.get("Files") == ["*"])
                self.assertIn(folded("Copyright: " + own["Copyright"][0]), folded(self.notices),
                              f"{package}'s own copyright line")
                name, *text = own["License"]
                self.assertIn(folded("\n".join(text)), folded(self.notices), f"{package}'s own licence, {name}")

    def test_every_licence_named_comes_with_its_text(self):
        named = {n.strip() for line in re.findall(r"^License: (.+?)\r?$", self.notices, re.MULTILINE)
                 for n in re.split(r"\s+(?:and|or)\s+|,", line) if n.strip()}
        self.assertIn("ZPL-2.1", named)
        for package in self.packages:
            path = f"/usr/share/doc/{package}/copyright"
            if not os.path.exists(path) or not re.match(r"^mingw-w64-", package):
                continue
            texts = {p["License"][0]: "\n".join(p["License"][1:]) for p in copyright_paragraphs(path)
                     if len(p.get("License", [])) > 1}
            for name in sorted(named & set(texts)):
                with self.subTest(package=package, licence=name):
                    self.assertIn(folded(texts[name]), folded(self.notices),
                                  f"NOTICES.txt names {name} without its text")


class BuildFollowsItsSourcesTest(unittest.TestCase):
    """What the release carries is renewed in a tree built before: each
    file the exe is made from is an input of the step that takes it."""

    def test_a_changed_generator_links_again_and_writes_the_notices(self):
        # In the build as ninja holds it: a changed generator is an input of
        # the exe's link, whose command writes NOTICES.txt anew, so a
        # release from an existing tree carries the generator's new words.
        target = os.path.relpath(PROGRAM, BINARY_DIR)
        queried = subprocess.run(["ninja", "-C", BINARY_DIR, "-t", "query", target], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        inputs = queried.split("  input:", 1)[1].split("  outputs:", 1)[0].split()
        generator = os.path.realpath(os.path.join(ROOT, "packaging", "windows_notices.py"))
        self.assertIn(generator, [os.path.realpath(os.path.join(BINARY_DIR, i)) for i in inputs if i != "|"],
                      f"windows_notices.py is not an input of {target}'s link")
        [*_, link] = subprocess.run(["ninja", "-C", BINARY_DIR, "-t", "commands", target], check=True,
                                    stdout=subprocess.PIPE, text=True).stdout.splitlines()
        self.assertRegex(link, rf"windows_notices\.py \S+ \S+ {re.escape(NOTICES)}",
                         f"{target}'s link does not write NOTICES.txt")


    def test_a_changed_manifest_or_icon_compiles_the_resources_again(self):
        # The resources the exe carries are compiled from a script that
        # includes the manifest and the icon: each is an input of it.
        resources = "windows/CMakeFiles/Brontavi_SET.dir/Brontavi_SET.rc.res"
        queried = subprocess.run(["ninja", "-C", BINARY_DIR, "-t", "query", resources], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        inputs = {os.path.realpath(os.path.join(BINARY_DIR, i))
                  for i in queried.split("  input:", 1)[1].split("  outputs:", 1)[0].split() if i != "|"}
        for included in (os.path.join(os.path.dirname(PROGRAM), "Brontavi_SET.manifest"),
                         os.path.join(ROOT, "windows", "Brontavi_SET.ico")):
            self.assertIn(os.path.realpath(included), inputs, f"{included} is not an input of {resources}")


class UnknownLibraryTest(unittest.TestCase):
    def test_a_package_without_a_rule_of_its_own_is_reproduced_whole(self):
        # Any file of a package that packaging/windows_notices.py knows nothing of: here
        # the shell's, dash.
        sys.path.insert(0, os.path.join(ROOT, "packaging"))
        import windows_notices as notices  # pylint: disable=import-outside-toplevel
        package = notices.owning_package("/bin/dash")
        written = notices.notices(["/bin/dash"])
        with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8") as opened:
            for line in opened.read().splitlines():
                stripped = line.strip()
                if stripped and stripped != ".":
                    self.assertIn(stripped, written)
        self.assertIn(f"- {package} (dash): Debian package {package}", written)


class BuiltExecutableTest(unittest.TestCase, ExecutableChecks):
    def test_this_builds_program(self):
        with open(PROGRAM, "rb") as program:
            self.assert_loads_on_windows_7(program.read(), MACHINE)

    def test_the_benchmarks_delayed_sockets_build_loads_them_at_the_first_call(self):
        # What the import of Windows Sockets is measured against: the same
        # program, Windows Sockets out of its import table and named in its
        # delay-import descriptor, with every other import of the program
        # (and those of the loader that the delay-import library brings).
        with open(PROGRAM, "rb") as program:
            imported = pe.read_pe(program.read()).imports
        with open(os.path.join(os.path.dirname(PROGRAM), "Brontavi_SET_delayed_sockets.exe"), "rb") as delayed:
            image = delayed.read()
        delayed_imports = pe.read_pe(image).imports
        self.assertEqual(set(delayed_imports), set(imported) - {"ws2_32.dll"})
        for dll, functions in delayed_imports.items():
            self.assertLessEqual(imported[dll], functions, dll)
        self.assertIn(b"ws2_32.dll\0", image)
        for function in imported["ws2_32.dll"]:
            self.assertIn(b"\0" + function.encode() + b"\0", image)

    def test_time_stamp_is_the_commits(self):
        # Not the time of the build: the same commit builds the same bytes.
        with open(PROGRAM, "rb") as program:
            self.assertEqual(pe.read_pe(program.read()).time_stamp, commit_time())


@unittest.skipUnless(CPACK_CONFIG, "this build makes no release archive")
class ReleaseArchiveTest(unittest.TestCase, ExecutableChecks):
    """The one archive handed to every Windows user."""

    def test_archive_holds_the_32_bit_program_and_a_chinese_read_me(self):
        with tempfile.TemporaryDirectory() as work:
            subprocess.run(["cpack", "-G", "ZIP", "--config", CPACK_CONFIG, "-B", work],
                           check=True, stdout=subprocess.DEVNULL)
            top = f"brontavi-set-{VERSION}-windows"
            with zipfile.ZipFile(os.path.join(work, top + ".zip")) as archive:
                self.assertEqual(sorted(archive.namelist()),
                                 [f"{top}/Brontavi_SET.exe", f"{top}/NOTICES.txt", f"{top}/README.txt"])
                read_me = archive.read(f"{top}/README.txt")
                notices = archive.read(f"{top}/NOTICES.txt")
                image = archive.read(f"{top}/Brontavi_SET.exe")
                entries = archive.infolist()

        # Every entry dated at the commit, in the same way in every time
        # zone (the DOS date and time in UTC, to their two seconds).
        expected = commit_time()
        for entry in entries:
            self.assertEqual(entry.date_time, time.gmtime(expected - expected % 2)[:6], entry.filename)
            self.assertEqual(extended_mtime(entry.extra), expected, entry.filename)

        with open(NOTICES, "rb") as built:
            self.assertEqual(notices, built.read(), "the notices of this link")
        # 32-bit: it starts on 32-bit and 64-bit Windows alike.
        self.assert_loads_on_windows_7(image, "i386")
        # Read-me: UTF-8 that Notepad recognises, Windows line ends, and
        # what a user needs: which file to start and where it runs, the
        # device's and the PC's addresses, the notices, where to see who
        # signed the exe.
        self.assertTrue(read_me.startswith(b"\xef\xbb\xbf"))
        self.assertNotIn(b"\n", read_me.replace(b"\r\n", b""))
        text = read_me.decode("utf-8-sig")
        for needed in ("直接运行Brontavi_SET.exe", "32位和64位", "Windows 7", "192.168.1.222",
                       "192.168.1.XXX", "设置完成，请重新启动计算机",
                       "设置失败，请检查本机IP地址是否是192.168.1.XXX,或重启计算机",
                       "“数字签名”选项卡", f"brontavi-set-{VERSION}-windows-signed.zip",
                       f"（Brontavi_SET）{VERSION}"):
            self.assertIn(needed, text)
        self.assertNotRegex(text, r"@\w+@", "a placeholder left unconfigured")


if __name__ == "__main__":
    unittest.main(verbosity=2)
