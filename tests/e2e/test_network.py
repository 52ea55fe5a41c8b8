"""The test networks themselves, in the tests' private namespace: each
gives the program what a technician's network gives it, and none is built
where anything else could be reached."""

import errno
import socket
import subprocess
import sys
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
            listener = subprocess.Popen(network.device_command(
                [sys.executable, "-c", "import socket; s = socket.create_server(('" + DEVICE_ADDRESS
                 + "', 80)); print('ready', flush=True); c, a = s.accept(); print(a[0], flush=True)"]),
                stdout=subprocess.PIPE, text=True)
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
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.setblocking(False)
            try:
                self.assertEqual(probe.connect_ex((DEVICE_ADDRESS, 80)), errno.EINPROGRESS)
                self.assertEqual(network.connecting(), 1)
            finally:
                probe.close()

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
