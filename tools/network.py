#!/usr/bin/env python3
"""The networks a technician meets, built of the kernel's own parts inside
the private network namespace the tests and scripts/try-without-hardware
run in (tools/in-device-netns.sh, or the test machine, which has no network
card): veth pairs, addresses, routes and neighbour entries, nothing else.

The program stays in the namespace it was started in; where the network
has a device end, that end lives in a second namespace of its own, held by
a sleeping process, and the device imitation is started inside it.

Run as a program, it lists the networks, or builds one for
scripts/try-without-hardware and runs a device and a program across it.
"""

import contextlib
import os
import signal
import subprocess
import sys
import threading
import time

DEVICE_ADDRESS = "192.168.1.222"
PROGRAM_ADDRESS = "192.168.1.10"
# Small enough that the 625-byte request crosses in two segments (MSS 536).
LINK_MTU = 576
PROGRAM_LINK = "brontavi0"
DEVICE_LINK = "eth0"
# Behind a router: the program on another network, its gateway at an
# address whose MAC nobody has, so every frame for it vanishes.
OTHER_NETWORK_ADDRESS = "10.0.0.10/24"
ROUTER = "10.0.0.1"
NOBODYS_MAC = "02:00:5e:00:00:01"
# SYNs retried for half an hour (the default gives up after 127 s): where
# nothing answers, only the program's own deadline can end the exchange.
SYN_RETRIES = "20"

# The networks, each with what a technician would see on it. The device
# imitation runs only where there is a device end with its address.
NETWORKS = {
    "loopback": "the device answers on this machine's loopback (the default)",
    "link": f"an Ethernet link of MTU {LINK_MTU} (veth): the request crosses it in two segments",
    "device-off": "the PC on 192.168.1.0/24, nobody answering for .222: no route to host after about 3 s",
    "behind-router": "the PC on another network behind a router that loses every frame: "
                     "nothing comes back, the program's 10 s deadline decides",
    "no-network": "no address, no route: network unreachable at once",
    "cable-pulled": "the link, its cable pulled once the request has arrived: "
                    "the device's answer never comes back",
    "router-back": "behind a router that loses every frame until it comes back, 2 s after Set "
                   "(in the tests, when the case says): the SYN the system retries then gets through",
}
WITH_DEVICE = {"loopback", "link", "cable-pulled", "router-back"}
# How the device imitation answers on each network that has one, unless told.
DEVICE_MODE = {"loopback": "ok", "link": "ok", "cable-pulled": "delayed", "router-back": "ok"}


class NotContained(AssertionError):
    """The network is not the private one the tests made: nothing may be sent."""


def ip(*args, namespace=None, check=True):
    command = ["ip", *args]
    if namespace is not None:
        command = ["nsenter", f"--net=/proc/{namespace}/ns/net", *command]
    return subprocess.run(command, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=60).stdout


def local_addresses(namespace=None):
    return {line.split()[3].split("/")[0]
            for line in ip("-4", "-o", "addr", "show", namespace=namespace).splitlines()}


def links_up(namespace=None):
    """The names of the interfaces that are up."""
    names = set()
    for line in ip("-o", "link", "show", "up", namespace=namespace).splitlines():
        names.add(line.split(":")[1].strip().split("@")[0])
    return names


def read_sysctl(name):
    with open("/proc/sys/" + name.replace(".", "/")) as current:
        return current.read().strip()


def write_sysctl(name, value):
    before = read_sysctl(name)
    with open("/proc/sys/" + name.replace(".", "/"), "w") as setting:
        setting.write(value)
    return before


class DeviceNetwork:
    """One of NETWORKS, built in the current namespace on entering and
    taken down on leaving, which puts the device address back on the
    loopback. Refuses to build anything unless the device address is local
    here, as it is only in the tests' own namespace."""

    def __init__(self, name):
        if name not in NETWORKS:
            raise ValueError(f"no network {name!r}; choose one of: {' '.join(NETWORKS)}")
        self.name = name
        self.holder = None
        self.saved_syn_retries = None
        self.cable_pulled = threading.Event()

    @property
    def has_device(self):
        return self.name in WITH_DEVICE

    def __enter__(self):
        if DEVICE_ADDRESS not in local_addresses():
            raise NotContained(f"{DEVICE_ADDRESS} is not a local address: not the tests' own "
                               "network namespace, so no test network is built here")
        if self.name == "loopback":
            return self
        try:
            self.build()
            self.require_contained()
        except BaseException:
            self.take_down()
            raise
        return self

    def __exit__(self, *exc):
        if self.name != "loopback":
            self.take_down()

    def build(self):
        ip("addr", "del", f"{DEVICE_ADDRESS}/32", "dev", "lo")
        self.saved_syn_retries = write_sysctl("net.ipv4.tcp_syn_retries", SYN_RETRIES)
        if self.name == "no-network":
            return
        self.holder = subprocess.Popen(
            ["unshare", "-n", "sh", "-c", "echo ready; exec sleep infinity"],
            stdout=subprocess.PIPE, text=True)
        if self.holder.stdout.readline().strip() != "ready":
            raise RuntimeError("the device's network namespace could not be made")
        ip("link", "add", PROGRAM_LINK, "mtu", str(LINK_MTU), "type", "veth", "peer", "name",
           DEVICE_LINK, "netns", str(self.holder.pid))
        ip("link", "set", "lo", "up", namespace=self.holder.pid)
        ip("link", "set", DEVICE_LINK, "up", namespace=self.holder.pid)
        if self.name in ("behind-router", "router-back"):
            ip("addr", "add", OTHER_NETWORK_ADDRESS, "dev", PROGRAM_LINK)
            ip("link", "set", PROGRAM_LINK, "up")
            ip("neigh", "add", ROUTER, "lladdr", NOBODYS_MAC, "dev", PROGRAM_LINK, "nud",
               "permanent")
            ip("route", "add", "default", "via", ROUTER, "dev", PROGRAM_LINK)
            if self.name == "router-back":
                # The device end, once frames reach it, answers the program's
                # network directly: the router is its own link.
                ip("addr", "add", f"{DEVICE_ADDRESS}/24", "dev", DEVICE_LINK, namespace=self.holder.pid)
                ip("route", "add", OTHER_NETWORK_ADDRESS.split("/")[0], "dev", DEVICE_LINK,
                   namespace=self.holder.pid)
            return
        ip("addr", "add", f"{PROGRAM_ADDRESS}/24", "dev", PROGRAM_LINK)
        ip("link", "set", PROGRAM_LINK, "up")
        if self.has_device:  # device-off: the far end up, but no one has the address
            ip("addr", "add", f"{DEVICE_ADDRESS}/24", "dev", DEVICE_LINK,
               namespace=self.holder.pid)

    def require_contained(self):
        """Fails loudly unless the program can reach nothing but what was
        built here: no interface up besides the loopback and the link, and
        the device address, where there is a device, on the far end alone."""
        others = links_up() - {"lo", PROGRAM_LINK}
        if others:
            raise NotContained(f"interfaces up besides the test network's: {sorted(others)}")
        if DEVICE_ADDRESS in local_addresses():
            raise NotContained(f"{DEVICE_ADDRESS} is still local")
        if self.has_device and DEVICE_ADDRESS not in local_addresses(self.holder.pid):
            raise NotContained(f"{DEVICE_ADDRESS} is not on the device's end of the link")
        # The footing the deadline cases stand on: with the system's own
        # retries, it gives up on a lost SYN after 127 s, inside the tests'
        # patience, and a program without a deadline would pass them.
        held = read_sysctl("net.ipv4.tcp_syn_retries")
        if held != SYN_RETRIES:
            raise NotContained(f"net.ipv4.tcp_syn_retries is {held}, not {SYN_RETRIES}: the system "
                               "would end a lost connection before the program's deadline is tested")

    def take_down(self):
        if self.holder is not None:
            self.holder.kill()
            self.holder.wait()
            self.holder.stdout.close()
            self.holder = None
        # The pair goes with the device's namespace; this is for a half-built one.
        ip("link", "del", PROGRAM_LINK, check=False)
        ip("addr", "replace", f"{DEVICE_ADDRESS}/32", "dev", "lo")
        if self.saved_syn_retries is not None:
            write_sysctl("net.ipv4.tcp_syn_retries", self.saved_syn_retries)
            self.saved_syn_retries = None

    def device_command(self, command):
        """The command, run on the device's end of the network."""
        if not self.has_device:
            raise ValueError(f"network {self.name} has no device")
        if self.holder is None:
            return list(command)
        return ["nsenter", f"--net=/proc/{self.holder.pid}/ns/net", *command]

    def pull_cable(self):
        """The program's end of the link goes down: nothing crosses it any more."""
        ip("link", "set", PROGRAM_LINK, "down")
        self.cable_pulled.set()

    def bring_router_back(self):
        """On router-back: the router's frames reach the device from now on
        (its neighbour entry given the device end's MAC)."""
        if self.name != "router-back":
            raise ValueError(f"network {self.name} has no router to bring back")
        shown = ip("-o", "link", "show", DEVICE_LINK, namespace=self.holder.pid)
        mac = shown.split("link/ether ")[1].split()[0]
        ip("neigh", "replace", ROUTER, "lladdr", mac, "dev", PROGRAM_LINK, "nud", "permanent")

    def bring_router_back_after_set(self, seconds=2.0):
        """Brings the router back the given seconds after the program first
        connects (for a person trying the network, who has nobody to say
        when)."""
        while not self.connecting():
            time.sleep(0.05)
        time.sleep(seconds)
        self.bring_router_back()

    def connecting(self):
        """Connections the program is still trying to make to the device:
        sent a SYN, heard nothing."""
        listed = subprocess.run(["ss", "-Htn", "state", "syn-sent", "dst", DEVICE_ADDRESS],
                                stdout=subprocess.PIPE, text=True, check=True, timeout=60).stdout
        return len(listed.splitlines())

    def watch_device(self, line):
        """Called with each line the device prints: on the network whose
        cable is pulled, the request's arrival pulls it."""
        if self.name == "cable-pulled" and line.startswith("request arrived") and \
                not self.cable_pulled.is_set():
            self.pull_cable()


def try_network(name, device, program):
    """Builds the network, starts the device imitation across it (where
    there is a device) and the program, and shows what the device says."""
    with DeviceNetwork(name) as network:
        print(f"network {name}: {NETWORKS[name]}", file=sys.stderr, flush=True)
        imitation = None
        if network.has_device:
            imitation = subprocess.Popen(
                network.device_command([device, "--mode", DEVICE_MODE[name], "--show-request"]),
                stdout=subprocess.PIPE, text=True)

            def relay():
                for line in imitation.stdout:
                    network.watch_device(line)
                    sys.stdout.write(line)
                    sys.stdout.flush()
                    if line.startswith("request arrived") and network.cable_pulled.is_set():
                        print("(the cable is pulled now)", flush=True)
            threading.Thread(target=relay, daemon=True).start()
        if name == "router-back":
            threading.Thread(target=network.bring_router_back_after_set, daemon=True).start()
        try:
            return subprocess.run([program]).returncode
        finally:
            if imitation is not None:
                imitation.send_signal(signal.SIGTERM)
                imitation.wait()


USAGE = """usage: tools/network.py --list | tools/network.py try NETWORK DEVICE PROGRAM

--list prints each network with what a technician meets on it. try builds
NETWORK, runs the device imitation DEVICE across it and the program
PROGRAM, and shows what the device says.

Needs: for try, the private network namespace that tools/in-device-netns.sh
makes (it refuses anywhere else), and ip, unshare and nsenter."""


def main(arguments):
    if "--help" in arguments or "-h" in arguments:
        print(USAGE)
        return 0
    if arguments == ["--list"]:
        width = max(len(name) for name in NETWORKS)
        for name, what in NETWORKS.items():
            print(f"{name:<{width}}  {what}")
        return 0
    if len(arguments) == 4 and arguments[0] == "try":
        return try_network(*arguments[1:])
    taken = {"--list": 1, "try": 4}.get(arguments[0] if arguments else None, 0)
    if not arguments:
        problem = "give --list, or try and a network"
    elif taken and len(arguments) < taken:
        problem = "try takes a network, a device and a program"
    else:
        problem = f"unknown argument '{arguments[taken]}'"
    print(f"network.py: {problem}\n{USAGE}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    with contextlib.suppress(KeyboardInterrupt):
        sys.exit(main(sys.argv[1:]))
