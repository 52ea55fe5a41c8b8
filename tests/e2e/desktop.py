"""A desktop session for driving the real program as a person would.

Starts Xvfb, reads the program's windows through the accessibility tree
over AT-SPI, as a screen reader does, and types and clicks with real X
input events through xdotool. Expects a D-Bus session bus (run under
dbus-run-session).
"""

import contextlib
import os
import select
import sys
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import warnings

# pyatspi itself calls interfaces that its own library has deprecated.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")

import pyatspi  # noqa: E402

# The test networks live among the tools, beside the device imitation (in
# the test machine, beside this file).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from network import DEVICE_ADDRESS, DeviceNetwork  # noqa: E402


def require_device_address_is_local():
    """Refuse to go on unless the device address belongs to this machine, as
    it does only inside the tests' private network namespace."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.bind((DEVICE_ADDRESS, 0))
    except OSError as error:
        raise SystemExit(
            f"{DEVICE_ADDRESS} is not a local address ({error}): these tests make the "
            "program connect there and must run inside tools/in-device-netns.sh")
    finally:
        probe.close()


# Generous: a passing run never waits this long, and each wait ends on its
# event. At a load average of 11, starting the program and its first
# exchange took over a minute.
PATIENCE = 240.0


@contextlib.contextmanager
def device_imitation(test, mode, network="loopback"):
    """The device imitation answering in the given mode at the device
    address (None: nothing listens there), across the named test network
    (network.NETWORKS), which is built first and taken down after. While it
    runs, test.device_said(text) waits for a line it printed, and
    test.network is the network; once it has stopped, test.device_log holds
    everything it printed."""
    test.device_log = ""
    test.exchange_starts = lambda: None
    with DeviceNetwork(network) as built:
        test.network = built
        if mode is None:
            test.device_said = lambda text: test.fail(f"no device to say {text!r}")
            yield
            return
        device = subprocess.Popen(built.device_command(
            [os.environ["BRONTAVI_DEVICE"], "--mode", mode, "--show-request",
             "--exchange-start-on-stdin"]), stdout=subprocess.PIPE, stdin=subprocess.PIPE,
            text=True)
        said = []
        news = threading.Condition()

        def listen():
            for line in device.stdout:
                built.watch_device(line)
                with news:
                    said.append(line)
                    news.notify_all()
            with news:
                said.append(None)  # the end: nothing more will come
                news.notify_all()
        listener = threading.Thread(target=listen, daemon=True)
        listener.start()

        def device_said(text, patience=PATIENCE):
            with news:
                found = news.wait_for(lambda: None in said or any(text in line for line in said
                                                                   if line), patience)
                if not found or not any(text in line for line in said if line):
                    test.fail(f"the device never said {text!r}; it said:\n"
                              + "".join(line for line in said if line))
        test.device_said = device_said

        def exchange_starts():
            # The time on the clock both share, not when the imitation reads it:
            # a late answer is timed from the press, however slow the machine.
            device.stdin.write(f"{time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1_000_000}\n")
            device.stdin.flush()
        test.exchange_starts = exchange_starts
        try:
            device_said(f"listening on {DEVICE_ADDRESS}:80")
            yield
        finally:
            device.terminate()
            try:
                device.wait(timeout=10)
            finally:
                listener.join(timeout=10)
                device.stdout.close()
                device.stdin.close()
                test.device_log = "".join(line for line in said if line)


class Watched:
    """A program under test, or a helper it needs: its process and where its
    standard error goes."""

    def __init__(self, process, errors=None):
        self.process = process
        self.errors = errors

    def last_errors(self, lines=20):
        if self.errors is None:
            return "(not kept)"
        self.errors.seek(0)
        return "\n".join(self.errors.read().splitlines()[-lines:])


def wait_for(condition, timeout=PATIENCE, what="condition", program=None, blocked=None):
    """Polls condition until it holds; fails at once, with the program's exit
    status and last errors, when the program under test has ended, or when
    blocked() names what stands in the way (a notice nobody will answer)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if program is not None and program.process.poll() is not None:
            raise AssertionError(
                f"{program.process.args[0]} ended (status {program.process.returncode}) while "
                f"waiting for "
                f"{what}; its last errors:\n{program.last_errors()}")
        obstacle = blocked() if blocked else None
        if obstacle:
            raise AssertionError(f"{what} cannot come: {obstacle}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.05)


class Xvfb:
    def __init__(self, screen="1024x768x24"):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
             "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display_number:
            ready, _, _ = select.select([display_number], [], [], PATIENCE)
            self.display = ":" + (display_number.readline().strip() if ready else "")
        if self.display == ":":
            self.process.kill()
            self.process.wait()
            raise RuntimeError("Xvfb did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class WindowManager:
    """Openbox on the display, as a person's desktop has a window manager:
    it frames, places and activates windows."""

    # Openbox has been seen to end at once, and once to leave the screen
    # unanswered for minutes, on a busy machine: a start that does not
    # manage the screen within START_PATIENCE is ended and tried again, and
    # openbox's own words are shown if no try succeeds.
    STARTS = 3
    START_PATIENCE = 60.0
    PROBE_PATIENCE = 10.0

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.errors = tempfile.TemporaryFile(mode="w+")
        for start in range(1, self.STARTS + 1):
            self.process = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=self.errors)
            try:
                wait_for(self.managing, self.START_PATIENCE, "the window manager",
                         Watched(self.process, self.errors))
                return
            except AssertionError:
                self.stop()
                if start == self.STARTS:
                    self.errors.close()
                    raise

    def managing(self):
        try:
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   timeout=self.PROBE_PATIENCE)
        except subprocess.TimeoutExpired:
            return False  # the server is held, as while openbox takes it over
        return "window id" in probe.stdout

    def stop(self):
        end_process(self.process)


def end_process(process):
    """Ends a helper of the desktop: asked first, then told."""
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class InputMethod:
    """fcitx5 on the display, as a Chinese-speaking technician's desktop runs
    it: pinyin the input method of every field that takes one, in its
    Chinese mode from the start. Programs reach it by XIM (Wine) or over the
    session's D-Bus (Qt), as ENVIRONMENT tells them. With on_the_spot, XIM
    clients are offered the style in which the text being composed is the
    client's to draw (fcitx5's UseOnTheSpot; what ibus always asks of Wine);
    else fcitx5 draws it in a window of its own."""

    ENVIRONMENT = {"XMODIFIERS": "@im=fcitx", "QT_IM_MODULE": "fcitx"}
    PROFILE = ("[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
               "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
               "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n")
    PROBE_PATIENCE = 10.0

    def __init__(self, display, on_the_spot=False):
        self.folder = tempfile.TemporaryDirectory(prefix="brontavi-fcitx5-")
        config = os.path.join(self.folder.name, "config")
        os.makedirs(os.path.join(config, "fcitx5", "conf"))
        files = {"profile": self.PROFILE, "config": "[Behavior]\nActiveByDefault=True\n",
                 os.path.join("conf", "xim.conf"): f"UseOnTheSpot={on_the_spot}\n",
                 # Shift+Space turns full width on and off, as in most
                 # Chinese input methods.
                 os.path.join("conf", "fullwidth.conf"): "[Hotkey]\n0=Shift+space\n"}
        for name, text in files.items():
            with open(os.path.join(config, "fcitx5", name), "w", encoding="utf-8") as file:
                file.write(text)
        self.env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=config,
                        XDG_DATA_HOME=os.path.join(self.folder.name, "data"))
        self.errors = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(["fcitx5"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=self.errors)
        try:
            wait_for(self.serving, PATIENCE, "the input method", Watched(self.process, self.errors))
        except BaseException:
            self.stop()
            raise

    def serving(self):
        """Both ways in are there: its XIM server on the display, its name
        on the session bus."""
        try:
            xim = subprocess.run(["xprop", "-root", "XIM_SERVERS"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 timeout=self.PROBE_PATIENCE).stdout
            bus = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.fcitx.Fcitx5"], env=self.env,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                timeout=self.PROBE_PATIENCE).stdout
        except subprocess.TimeoutExpired:
            return False
        return "@server=fcitx" in xim and "boolean true" in bus

    def stop(self):
        end_process(self.process)
        self.errors.close()
        self.folder.cleanup()


class DesktopTestCase(unittest.TestCase):
    """Tests that drive a program on a display of their own: refuses to run
    outside the tests' network namespace, and keeps one Xvfb (and, where
    asked, one window manager) per class. A subclass's session() sets
    self.program, the Watched program under test."""

    WITH_WINDOW_MANAGER = False
    # A Chinese input method running (InputMethod), in the XIM style
    # "on-the-spot" or "over-the-spot"; None: none.
    INPUT_METHOD = None
    SCREEN = "1024x768x24"
    ENVIRONMENT = {}  # for the programs started on the display
    program = None
    window_manager = input_method = None

    @classmethod
    def setUpClass(cls):
        require_device_address_is_local()
        cls.xvfb = Xvfb(cls.SCREEN)
        try:
            if cls.WITH_WINDOW_MANAGER:
                cls.window_manager = WindowManager(cls.xvfb.display)
            if cls.INPUT_METHOD:
                cls.input_method = InputMethod(cls.xvfb.display, cls.INPUT_METHOD == "on-the-spot")
        except BaseException:
            cls.stop_desktop()  # tearDownClass does not run when this fails
            raise
        extra = dict(InputMethod.ENVIRONMENT if cls.INPUT_METHOD else {}, **cls.ENVIRONMENT)
        cls.desktop = Desktop(cls.xvfb.display, extra)

    @classmethod
    def tearDownClass(cls):
        cls.stop_desktop()

    @classmethod
    def stop_desktop(cls):
        if cls.input_method:
            cls.input_method.stop()
        if cls.window_manager:
            cls.window_manager.stop()
            cls.window_manager.errors.close()
        cls.xvfb.stop()

    def wait(self, condition, what):
        return wait_for(condition, what=what, program=self.program)

    # -- the parts of the case table's driver that any build shares --

    def type_text(self, text):
        self.desktop.type(text)

    def key(self, *names, gap_ms=30):
        self.desktop.key(*names, gap_ms=gap_ms)

    def close_window(self):
        # The window manager's key for it, in openbox as in Windows.
        self.key("alt+F4")

    def program_exit_status(self, timeout=PATIENCE):
        try:
            return self.program.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def open_notice(self):
        """What a notice open on the screen shows, or None: each build's
        driver reads the screen its own way."""
        return None

    def final_exit_status(self):
        """The status the program ends with, where it is to end by itself;
        fails at once, naming what it shows, when a notice holds it open."""
        def ended_or_held():
            return self.program.process.poll() is not None or self.open_notice()
        try:
            held = wait_for(ended_or_held, PATIENCE, "the program to end")
        except AssertionError as late:
            raise AssertionError(f"{late}, with no notice open; its last errors:\n"
                                 f"{self.program.last_errors()}") from None
        if held is not True:
            raise AssertionError(f"the program cannot end: {held}")
        return self.program.process.returncode


class Desktop:
    def __init__(self, display, extra=None):
        self.display = display
        self.extra = extra or {}

    def environment(self):
        env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", **self.extra)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def tools_environment(self):
        """For the tools that type, click and look on the X display."""
        return self.environment()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, env=self.tools_environment(),
                       timeout=PATIENCE)

    def click(self, accessible):
        # Aimed where it stays: a window still being placed moves its parts.
        def settled():
            before = extents_of(accessible)
            time.sleep(0.1)
            return before if extents_of(accessible) == before else None
        x, y, width, height = wait_for(settled, PATIENCE, f"{accessible.name!r} to stay in place")
        aim = (x + width // 2, y + height // 2)
        self.xdotool("mousemove", "--sync", str(aim[0]), str(aim[1]), "click", "1")
        # Landed: gone with the click (an answered notice), or still under
        # the pointer; else it moved away, and the click missed it.
        try:
            now = extents_of(accessible) if accessible.getState().contains(pyatspi.STATE_SHOWING) else None
        except Exception:
            now = None
        if now and not (now[0] <= aim[0] < now[0] + now[2] and now[1] <= aim[1] < now[1] + now[3]):
            raise AssertionError(f"the click at {aim} missed {accessible.name!r}, which is now at {now}")

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def key(self, *keys, gap_ms=30):
        self.xdotool("key", "--delay", str(gap_ms), *keys)

    def grab(self, box):
        """The pixels of a box of the screen, as raw RGB."""
        x, y, width, height = box
        return subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                               "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True,
                              env=self.tools_environment(), timeout=PATIENCE).stdout

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], check=True,
                       env=self.tools_environment(), timeout=PATIENCE)


def application_of(program, timeout=PATIENCE):
    """The accessible application of the program, once it is there."""
    pid = program.process.pid

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None
    return wait_for(find, timeout, f"the accessible application of process {pid}", program)


def descendants(accessible):
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(root, name, role=None):
    for accessible in descendants(root):
        if accessible.name == name and (role is None or accessible.getRole() == role):
            return accessible
    raise LookupError(f"no {name!r} under {root.name!r}")


def text_of(accessible):
    return accessible.queryText().getText(0, -1)


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount)]


class Notice:
    """A modal message box as a screen reader finds it: title, text, OK button."""

    def __init__(self, window):
        self.window = window
        self.title = window.name
        labels = [a for a in descendants(window)
                  if a.getRole() == pyatspi.ROLE_LABEL and a.name]
        self.text = labels[0].name if labels else ""
        self.ok = next(a for a in descendants(window) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON)


def extents_of(accessible):
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x, extents.y, extents.width, extents.height


def find_notice(app):
    """The notice the program shows, or None."""
    try:
        shown = windows(app)
    except Exception:  # a program on its way out
        return None
    for window in shown:
        try:
            if window.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT) and \
                    window.getState().contains(pyatspi.STATE_SHOWING):
                return Notice(window)
        except Exception:
            continue
    return None


def notice_of(app, timeout=PATIENCE, program=None):
    return wait_for(lambda: find_notice(app), timeout, "a notice", program)
