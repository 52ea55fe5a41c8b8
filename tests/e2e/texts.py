"""What the program shows, as the user reads it: read from the core's
Texts.h and Notices.h, where each text and each notice is said once, so that
a notice added there is one the cases and the documents must tell.

In the test machine the two headers are copied beside this file."""

import os
import re
from dataclasses import dataclass

_HERE = os.path.dirname(os.path.abspath(__file__))
_PLACES = [os.path.join(_HERE, "..", "..", "core", "include", "brontavi"), _HERE]


def _header(name):
    for place in _PLACES:
        path = os.path.join(place, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as header:
                return header.read()
    raise FileNotFoundError(f"{name} is in none of {_PLACES}")


def _texts():
    """Texts.h's texts by name: one string, or a list for an array."""
    header = _header("Texts.h")
    found = {name: text for name, text in
             re.findall(r"inline constexpr std::string_view (\w+) =\s*\"([^\"]*)\";", header)}
    for name, items in re.findall(r"inline constexpr std::string_view (\w+)\[\] =\s*\{([^}]*)\};", header):
        found[name] = re.findall(r"\"([^\"]*)\"", items)
    return found


TEXTS = _texts()
TITLE = TEXTS["windowCaption"]
SET_BUTTON = TEXTS["setButton"]
NOTICE_TITLE = TEXTS["noticeTitle"]
# The program's name, as a notice titled with it shows it: its file's name.
PLAIN_TITLE = "Brontavi_SET"
OCTET_FIELD_NAMES = TEXTS["octetFieldNames"]
MAC_FIELD_NAMES = TEXTS["macFieldNames"]

PLACEHOLDERS = {"octet": "the octet's number, 1 to 4", "typed": "what the field holds"}


@dataclass(frozen=True)
class Notice:
    """One notice as Notices.h defines it."""

    name: str
    title: str  # as the notice shows it
    icon: bool  # the information icon, or none
    text: str  # with {octet} and {typed} standing for what each notice fills in

    def filled(self, **values):
        """The text a notice of this definition shows; every placeholder it
        has must be given, and no other."""
        wanted = set(re.findall(r"\{(\w+)\}", self.text))
        if wanted != set(values):
            raise ValueError(f"the notice {self.name} fills in {sorted(wanted)}, not {sorted(values)}")
        return re.sub(r"\{(\w+)\}", lambda mark: str(values[mark.group(1)]), self.text)

    def pattern(self, typed=".*"):
        """A regular expression of its text: the octet's number 1 to 4, and
        what was typed as the given pattern."""
        parts = re.split(r"(\{\w+\})", self.text)
        return "".join({"{octet}": "[1-4]", "{typed}": typed}.get(part, re.escape(part)) for part in parts)

    def matches(self, text):
        """Whether a notice of this definition shows this text."""
        return re.fullmatch(self.pattern(), text, re.DOTALL) is not None

    def fixed_parts(self):
        """The text between its placeholders, which every notice of it shows."""
        return [part for part in re.split(r"\{\w+\}", self.text) if part]


def _notices():
    header = _header("Notices.h")
    found = re.findall(r"inline constexpr NoticeDefinition (\w+)\s*\{\s*NoticeTitle::(\w+),\s*"
                       r"NoticeIcon::(\w+),\s*\"([^\"]*)\"\s*\};", header)
    declared = re.findall(r"inline constexpr NoticeDefinition (\w+)", header)
    if [name for name, *_ in found] != declared or not found:
        raise ValueError(f"Notices.h: read {[name for name, *_ in found]} of {declared}; "
                         "write each definition as {NoticeTitle::…, NoticeIcon::…, \"text\"}")
    titles = {"ProgramName": PLAIN_TITLE, "Prompt": NOTICE_TITLE}
    notices = {}
    for name, title, icon, text in found:
        marks = set(re.findall(r"\{(\w+)\}", text))
        if not marks <= set(PLACEHOLDERS):
            raise ValueError(f"Notices.h: {name} has placeholders {sorted(marks - set(PLACEHOLDERS))}, "
                             "which the core does not fill in")
        notices[name] = Notice(name, titles[title], {"None": False, "Information": True}[icon], text)
    return notices


NOTICES = _notices()
SUCCEEDED = NOTICES["setSucceeded"].text
FAILED = NOTICES["setFailed"].text
ONLY_DIGITS = NOTICES["onlyDigits"].text
ONLY_HEX = NOTICES["onlyHexDigits"].text
