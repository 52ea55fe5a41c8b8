"""The test networks themselves, in the tests' private namespace: each
gives the program what a technician's network gives it, and none is built
where anything else could be reached."""

import errno
import select
import socket
import subprocess
import sys
import time
import unittest

from desktop import require_device_address_is_local  # also puts tools/ on the path
from network import (DEVICE_ADDRESS, NETWORKS, SYN_RETRIES, DeviceNetwork, NotContained, ip,
                     local_addresses, read_sysctl)


def connect_error(seconds=15):
    """What a connect to the device gives: 0, or the system's error."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    probe.settimeout(seconds)
    try:
        return probe.connect_ex((DEVICE_ADDRESS, 80))
    finally:
        probe.close()


def time_wait_comes(seconds=10):
    """Whether a connection to the device is in TIME-WAIT, once the device's
    close has reached this end (at once on a link, within the seconds)."""
    deadline = time.monotonic() + seconds
    while True:
        waiting = subprocess.run(["ss", "-Htn", "state", "time-wait", "dst", DEVICE_ADDRESS],
                                 stdout=subprocess.PIPE, text=True, check=True).stdout
        if waiting.strip() or time.monotonic() > deadline:
            return bool(waiting.strip())
        time.sleep(0.05)


def accepting_device(network):
    """A listener on the device's end of the network: it says "ready", then
    the address of the first connection it accepts."""
    return subprocess.Popen(network.device_command(
        [sys.executable, "-c", "import socket; s = socket.create_server(('" + DEVICE_ADDRESS
         + "', 80)); print('ready', flush=True); c, a = s.accept(); print(a[0], flush=True)"]),
        stdout=subprocess.PIPE, text=True)


class DeviceNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require_device_address_is_local()

    def tearDown(self):
        # Whatever a test did, the namespace is left as the tests need it.
        self.assertIn(DEVICE_ADDRESS, local_addresses())
        self.assertNotIn("brontavi0", ip("-o", "link", "show"))

    def test_each_network_answers_a_connect_as_a_technicians_would(self):
        for name, expected in [("device-off", errno.EHOSTUNREACH),
                               ("no-network", errno.ENETUNREACH)]:
            with self.subTest(name), DeviceNetwork(name):
                self.assertEqual(connect_error(), expected)

    def test_across_the_link_the_device_end_answers(self):
        with DeviceNetwork("link") as network:
            listener = accepting_device(network)
            try:
                self.assertEqual(listener.stdout.readline().strip(), "ready")
                self.assertEqual(connect_error(), 0)
                self.assertEqual(listener.stdout.readline().strip(), "192.168.1.10")
            finally:
                listener.kill()
                listener.wait()
                listener.stdout.close()

    def test_behind_the_router_the_syn_is_lost(self):
        with DeviceNetwork("behind-router") as network:
            self.assertEqual(network.connecting(), 0, "connecting before any connect")
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.setblocking(False)
            try:
                self.assertEqual(probe.connect_ex((DEVICE_ADDRESS, 80)), errno.EINPROGRESS)
                self.assertEqual(network.connecting(), 1)
            finally:
                probe.close()
            self.assertEqual(network.connecting(), 0, "connecting once the connect was given up")

    def test_once_the_router_is_back_the_retried_syn_gets_through(self):
        with DeviceNetwork("router-back") as network:
            listener = accepting_device(network)
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                self.assertEqual(listener.stdout.readline().strip(), "ready")
                probe.setblocking(False)
                self.assertEqual(probe.connect_ex((DEVICE_ADDRESS, 80)), errno.EINPROGRESS)
                time.sleep(1.5)  # past the first retry: lost, as every frame is
                self.assertEqual(network.connecting(), 1, "the SYN got through before the router was back")
                network.bring_router_back()
                # The next retry comes 3 s after the first SYN.
                _, writable, _ = select.select([], [probe], [], 15)
                self.assertEqual(writable, [probe], "not connected once the router was back")
                self.assertEqual(probe.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), 0)
                self.assertEqual(listener.stdout.readline().strip(), "10.0.0.10")
            finally:
                probe.close()
                listener.kill()
                listener.wait()
                listener.stdout.close()

    def test_a_connection_made_or_ended_is_not_one_being_made(self):
        # What the harness asks while the program connects: a connection the
        # device took, or one in TIME-WAIT after it, must not count, or a
        # window judged "while connecting" would be judged after the exchange.
        with DeviceNetwork("link") as network:
            device = subprocess.Popen(network.device_command(
                [sys.executable, "-c", "import socket; s = socket.create_server(('" + DEVICE_ADDRESS
                 + "', 80)); print('ready', flush=True); c, a = s.accept(); print('accepted', flush=True);"
                 " c.recv(1); c.close(); print('closed', flush=True)"]),
                stdout=subprocess.PIPE, text=True)
            try:
                self.assertEqual(device.stdout.readline().strip(), "ready")
                with socket.create_connection((DEVICE_ADDRESS, 80), timeout=15):
                    self.assertEqual(device.stdout.readline().strip(), "accepted")
                    self.assertEqual(network.connecting(), 0, "an established connection counted")
                # Closed here first: this end waits in TIME-WAIT.
                self.assertEqual(device.stdout.readline().strip(), "closed")
                self.assertTrue(time_wait_comes(), "no connection in TIME-WAIT to try")
                self.assertEqual(network.connecting(), 0, "a connection in TIME-WAIT counted")
            finally:
                device.kill()
                device.wait()
                device.stdout.close()

    def test_a_lost_syn_is_retried_past_the_programs_deadline_and_no_longer(self):
        before = read_sysctl("net.ipv4.tcp_syn_retries")
        for name in set(NETWORKS) - {"loopback"}:
            with self.subTest(name):
                with DeviceNetwork(name):
                    self.assertEqual(read_sysctl("net.ipv4.tcp_syn_retries"), SYN_RETRIES)
                self.assertEqual(read_sysctl("net.ipv4.tcp_syn_retries"), before)

    def test_refuses_where_the_device_address_is_not_local(self):
        ip("addr", "del", f"{DEVICE_ADDRESS}/32", "dev", "lo")
        try:
            for name in NETWORKS:
                with self.subTest(name), self.assertRaises(NotContained):
                    with DeviceNetwork(name):
                        pass
        finally:
            ip("addr", "add", f"{DEVICE_ADDRESS}/32", "dev", "lo")

    def test_refuses_where_another_interface_is_up(self):
        ip("link", "add", "stray0", "type", "veth", "peer", "name", "stray1")
        ip("link", "set", "stray0", "up")
        try:
            for name in set(NETWORKS) - {"loopback"}:
                with self.subTest(name), self.assertRaises(NotContained):
                    with DeviceNetwork(name):
                        pass
        finally:
            ip("link", "del", "stray0")


if __name__ == "__main__":
    unittest.main(verbosity=2)
