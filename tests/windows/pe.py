"""What a Windows executable says of itself in its PE headers: machine,
subsystem, security flags, sections and the functions it imports."""

import struct
from dataclasses import dataclass

MACHINES = {0x14C: "i386", 0x8664: "x86-64"}
GUI_SUBSYSTEM = 2
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100


@dataclass
class PeImage:
    magic: str  # "PE32" or "PE32+"
    machine: str
    subsystem: int
    dll_characteristics: int
    sections: list
    symbols: int
    imports: dict  # DLL name in lower case -> set of function names
    time_stamp: int  # the file header's TimeDateStamp, seconds since 1970


def read_pe(image):
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    machine, count, time_stamp, symbol_table, symbols, optional_size = struct.unpack_from(
        "<HHIIIH", image, header + 4)
    optional = header + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    wide = magic == 0x20B
    subsystem, dll_characteristics = struct.unpack_from("<HH", image, optional + 68)
    directories = optional + (112 if wide else 96)
    import_rva = struct.unpack_from("<I", image, directories + 8)[0]

    strings = symbol_table + 18 * symbols  # where long section names ("/4") are kept
    table = optional + optional_size
    sections = []
    for i in range(count):
        entry = table + 40 * i
        name = image[entry:entry + 8].rstrip(b"\0")
        if name.startswith(b"/"):
            start = strings + int(name[1:])
            name = image[start:image.index(b"\0", start)]
        size, address, raw_size, raw_pointer = struct.unpack_from("<IIII", image, entry + 8)
        sections.append((name.decode("ascii"), address, max(size, raw_size), raw_pointer))

    def offset(rva):
        for _, address, size, raw_pointer in sections:
            if address <= rva < address + size:
                return rva - address + raw_pointer
        raise ValueError(f"RVA {rva:#x} is in no section")

    def text_at(rva):
        start = offset(rva)
        return image[start:image.index(b"\0", start)].decode("ascii")

    imports = {}
    descriptor = offset(import_rva) if import_rva else None
    while descriptor is not None:
        lookup, _, _, name_rva, first_thunk = struct.unpack_from("<IIIII", image, descriptor)
        if name_rva == 0:
            break
        functions = imports.setdefault(text_at(name_rva).lower(), set())
        thunk = offset(lookup or first_thunk)
        size, ordinal_flag = (8, 1 << 63) if wide else (4, 1 << 31)
        while True:
            value = struct.unpack_from("<Q" if wide else "<I", image, thunk)[0]
            if value == 0:
                break
            functions.add(f"#{value & 0xFFFF}" if value & ordinal_flag else text_at(value + 2))
            thunk += size
        descriptor += 20

    return PeImage("PE32+" if wide else "PE32", MACHINES.get(machine, hex(machine)), subsystem,
                   dll_characteristics, [s[0] for s in sections], symbols, imports, time_stamp)
