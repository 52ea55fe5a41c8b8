"""The case table's own judgement, against a scripted program in place of a
real one: every look the driver takes moves the program's clock on by one,
so the program's deadline can be made to pass between any two looks, as it
does on a slow machine (the emulated 32-bit one, where a look takes
seconds). A sound program must pass wherever the deadline falls; a program
that lets the exchange be disturbed must fail."""

import contextlib
import io
import unittest
from unittest import mock

from cases import CASES, CaseTable, add_case_tests
from texts import NOTICES

TEXTS = ["192", "168", "001", "010", "00", "12", "34", "56", "78", "9A"]
NOTICE = "a notice is open: 提示: the outcome"
NEVER = 10 ** 6
# What the scripted program can do wrong while connecting, and what the
# harness must say of it. Each is tried; the program asks for each by name
# (plays), so that one it can play and no row tries fails the test.
FAULTS = {
    "set not repainted": "Set was not repainted while connecting",
    "set stays enabled": "Set enabled while connecting",
    "keys reach a field": "the keys typed while connecting",
    "keys bring a notice": "the keys typed while connecting",
    "second connection": "2 not less than or equal to 1",
}


class ScriptedProgram:
    """A program that Return sets connecting, and whose deadline passes
    `deadline` looks later: it drops its connection first and shows its
    outcome a look after that, as the program does. `fault` names what it
    does wrong while connecting, if anything."""

    asked = set()  # every fault a look has asked about, in any program

    def __init__(self, deadline, fault=None):
        if fault is not None and fault not in FAULTS:
            raise ValueError(f"no such fault: {fault}")
        self.deadline, self.fault = deadline, fault
        self.clock = 0
        self.connect_started = None
        self.connections = 0
        self.texts = list(TEXTS)
        self.key_notice = False

    def tick(self):
        self.clock += 1

    def since_set(self):
        return None if self.connect_started is None else self.clock - self.connect_started

    def connecting(self):
        since = self.since_set()
        return self.connections if since is not None and since < self.deadline else 0

    def plays(self, fault):
        ScriptedProgram.asked.add(fault)
        return self.fault == fault

    def outcome_shown(self):
        since = self.since_set()
        return since is not None and since > self.deadline


class ScriptedDriver(CaseTable, unittest.TestCase):
    """The driver methods the case table calls, answered by the program."""

    def __init__(self, program):
        super().__init__()
        self.scripted = program
        self.network = self  # connecting() is asked of the system
        self.desktop = self  # grab() and the keys
        self.program = mock.Mock()
        self.program.process.poll.return_value = None

    def look(self, answer):
        self.scripted.tick()
        return answer

    # The system's view.
    def connecting(self):
        return self.look(self.scripted.connecting())

    # The window's.
    def set_button_box(self):
        return (0, 0, 10, 10)

    def grab(self, box):
        program = self.scripted
        disabled = program.connecting() and not program.plays("set not repainted")
        return self.look("disabled" if disabled else "enabled")

    def field_texts(self):
        return self.look(list(self.scripted.texts))

    def focused_field(self):
        program = self.scripted
        focused = 9 if program.connecting() and program.plays("keys reach a field") else None
        return self.look(focused)

    def open_notice(self):
        program = self.scripted
        shown = program.outcome_shown() or program.key_notice
        return self.look(NOTICE if shown else None)

    def button_enabled(self):
        program = self.scripted
        return self.look(not program.connecting() or program.plays("set stays enabled"))

    def click_set(self):
        program = self.scripted
        if program.connecting() and (program.plays("set stays enabled") or program.plays("second connection")):
            program.connections += 1
        self.look(None)

    def key(self, *names):
        program = self.scripted
        if names == ("Return",):
            program.connect_started, program.connections = program.clock, 1
        elif program.connecting():
            if program.plays("keys reach a field"):
                program.texts[9] += names[0]
            elif program.plays("keys bring a notice"):
                program.key_notice = True
        self.look(None)


def set_into_silence(program):
    # What the harness says for the record (an exchange over before the
    # window was looked at) is not this test's to show.
    with mock.patch("cases.time.sleep"), contextlib.redirect_stderr(io.StringIO()):
        ScriptedDriver(program).set_into_silence()


class SetIntoSilenceTest(unittest.TestCase):
    def test_a_sound_program_passes_wherever_its_deadline_falls(self):
        for deadline in [*range(0, 30), NEVER]:
            with self.subTest(deadline=deadline):
                set_into_silence(ScriptedProgram(deadline))

    def test_a_program_that_lets_the_exchange_be_disturbed_fails(self):
        for fault, message in FAULTS.items():
            with self.subTest(fault), self.assertRaisesRegex(AssertionError, message):
                set_into_silence(ScriptedProgram(NEVER, fault))

    def test_every_fault_the_program_can_play_is_tried(self):
        # A sound program, its deadline out of reach: every look is taken
        # while connecting, and asks about every fault it could play.
        ScriptedProgram.asked.clear()
        set_into_silence(ScriptedProgram(NEVER))
        self.assertEqual(ScriptedProgram.asked - set(FAULTS), set(),
                         "faults the scripted program can play that no row of FAULTS tries")
        self.assertEqual(set(FAULTS) - ScriptedProgram.asked, set(),
                         "rows of FAULTS that the scripted program never plays")


class CaseTestsTest(unittest.TestCase):
    def test_the_input_methods_cases_run_only_where_a_session_has_one(self):
        class WithInputMethod:
            INPUT_METHOD = "over-the-spot"

        class WithoutOne:
            INPUT_METHOD = None
        add_case_tests(WithInputMethod)
        add_case_tests(WithoutOne)
        every = {f"test_{case.name}" for case in CASES}
        input_methods = {f"test_{case.name}" for case in CASES if case.input_method}
        self.assertTrue(input_methods)
        self.assertEqual(every & set(dir(WithInputMethod)), every)
        self.assertEqual(every & set(dir(WithoutOne)), every - input_methods)


class DeviceLogTest(unittest.TestCase):
    def test_a_request_the_case_says_never_came_fails_it(self):
        [case] = [case for case in CASES if case.never_logged]
        driver = ScriptedDriver(ScriptedProgram(NEVER))
        driver.device_log = "connection from 10.0.0.10\n"
        driver.check_device_log(case, "00:12:34:56:78:9A")
        driver.device_log += "---- request, 625 bytes:\n"
        with self.assertRaises(AssertionError):
            driver.check_device_log(case, "00:12:34:56:78:9A")


class EveryNoticeTest(unittest.TestCase):
    def test_every_notice_of_the_core_is_shown_by_a_case(self):
        # A notice added to Notices.h runs in every build once a case shows it.
        shown = [step[1:4] for case in CASES for step in case.steps if step[0] == "notice"]
        for name, notice in NOTICES.items():
            with self.subTest(name):
                self.assertTrue(any(title == notice.title and icon == notice.icon and notice.matches(text)
                                    for title, text, icon in shown),
                                f"no case of tests/e2e/cases.py shows the notice {name} "
                                f"({notice.text!r}); add one with shows({name!r}, ...)")

    def test_a_notice_is_filled_in_as_the_core_fills_it(self):
        self.assertEqual(NOTICES["octetNotDecimal"].filled(octet=3, typed="{octet}"),
                         "IP3的值“{octet}”无效，只能是三位十进制数字")
        self.assertTrue(NOTICES["octetOver255"].matches("IP4>255"))
        self.assertFalse(NOTICES["octetOver255"].matches("IP5>255"))
        with self.assertRaisesRegex(ValueError, "octetOver255 fills in"):
            NOTICES["octetOver255"].filled()


if __name__ == "__main__":
    unittest.main(verbosity=2)
