#!/usr/bin/env python3
"""Generates src/data/char_names.cc, the compiled-in character names.

Usage (from anywhere):

    python3 tools/make_char_names.py            # rewrites src/data/char_names.cc
    python3 tools/make_char_names.py -o FILE    # writes FILE instead ("-": stdout)

The program names every ASCII character and every character that one of the
single-byte code tables of src/data/code_tables.cc can hold, less the C1
controls U+0080..U+009F. This script reads those tables, so the set of names
follows the tables; CI reruns it and fails when the checked-in output differs.

Where the names come from:
  - Standard names: Python's unicodedata, which must know UNICODE_VERSION or a
    later version (a character name never changes once assigned, so a later
    database gives the same bytes). The script refuses to run when unicodedata
    lacks a name it needs.
  - The control characters, which have no character name, and the private-use
    box-drawing pieces of the DOS codings: CONTROL_NAMES and PRIVATE_USE_NAMES
    below, chosen by hand.

The output is sorted by code point and depends on nothing but the tables and
this script.
"""

import argparse
import os
import re
import sys
import unicodedata

# The Unicode Character Database the standard names were taken from.
UNICODE_VERSION = "14.0.0"

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLES_PATH = os.path.join(REPO, "src", "data", "code_tables.cc")
OUTPUT_PATH = os.path.join(REPO, "src", "data", "char_names.cc")



# The standard's name aliases of the C0 controls and DEL, except U+0007: its
# alias is ALERT, and we keep the older name BELL.
CONTROL_NAMES = {
    0x0000: "NULL",
    0x0001: "START OF HEADING",
    0x0002: "START OF TEXT",
    0x0003: "END OF TEXT",
    0x0004: "END OF TRANSMISSION",
    0x0005: "ENQUIRY",
    0x0006: "ACKNOWLEDGE",
    0x0007: "BELL",
    0x0008: "BACKSPACE",
    0x0009: "HORIZONTAL TABULATION",
    0x000A: "LINE FEED",
    0x000B: "VERTICAL TABULATION",
    0x000C: "FORM FEED",
    0x000D: "CARRIAGE RETURN",
    0x000E: "SHIFT OUT",
    0x000F: "SHIFT IN",
    0x0010: "DATA LINK ESCAPE",
    0x0011: "DEVICE CONTROL ONE",
    0x0012: "DEVICE CONTROL TWO",
    0x0013: "DEVICE CONTROL THREE",
    0x0014: "DEVICE CONTROL FOUR",
    0x0015: "NEGATIVE ACKNOWLEDGE",
    0x0016: "SYNCHRONOUS IDLE",
    0x0017: "END OF TRANSMISSION BLOCK",
    0x0018: "CANCEL",
    0x0019: "END OF MEDIUM",
    0x001A: "SUBSTITUTE",
    0x001B: "ESCAPE",
    0x001C: "FILE SEPARATOR",
    0x001D: "GROUP SEPARATOR",
    0x001E: "RECORD SEPARATOR",
    0x001F: "UNIT SEPARATOR",
    0x007F: "DELETE",
}

# The diagonal-line pieces of the Alternative and Main DOS codings, which
# Unicode lacks. The leading "?" marks them as names of our own.
PRIVATE_USE_NAMES = {
    0xE000: "?BOX DRAWINGS LOWER RIGHT CORNER DIAGONAL LINE",
    0xE001: "?BOX DRAWINGS LOWER LEFT CORNER DIAGONAL LINE",
    0xE002: "?BOX DRAWINGS UPPER LEFT CORNER DIAGONAL LINE",
    0xE003: "?BOX DRAWINGS UPPER RIGHT CORNER DIAGONAL LINE",
}

NAME_PATTERN = re.compile(r"\??[A-Z9 -]+\Z")
MIN_LENGTH = 4
MAX_LENGTH = 50


def fail(message):
    sys.exit("make_char_names.py: " + message)


def version_tuple(text):
    return tuple(int(part) for part in text.split("."))


def read_tables(path):
    """Returns {table name: [128 code points]} parsed from code_tables.cc."""
    with open(path, encoding="ascii") as f:
        text = f.read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    tables = {}
    for match in re.finditer(r"const\s+CodeTable\s+(\w+)\s*=\s*\{(.*?)\};",
                             text, flags=re.S):
        name, body = match.group(1), match.group(2)
        values = [int(v, 0) for v in re.findall(r"\b(?:0[xX][0-9A-Fa-f]+|\d+)\b",
                                                 body)]
        if len(values) != 128:
            fail("%s: %s has %d entries, not 128" % (path, name, len(values)))
        if name in tables:
            fail("%s: %s defined twice" % (path, name))
        tables[name] = values
    if not tables:
        fail("%s: no code table found" % path)
    return tables


def named_code_points(tables):
    points = set(range(0x80))
    for values in tables.values():
        points.update(v for v in values if v != 0)
    return sorted(p for p in points if not 0x80 <= p <= 0x9F)


def name_of(cp):
    if cp in CONTROL_NAMES:
        return CONTROL_NAMES[cp]
    if cp in PRIVATE_USE_NAMES:
        return PRIVATE_USE_NAMES[cp]
    name = unicodedata.name(chr(cp), None)
    if name is None:
        fail("unicodedata %s has no name for U+%04X" %
             (unicodedata.unidata_version, cp))
    return name


def check(entries):
    points = [cp for cp, _ in entries]
    if len(set(points)) != len(points):
        fail("a code point occurs twice")
    for table in (CONTROL_NAMES, PRIVATE_USE_NAMES):
        missing = sorted(set(table) - set(points))
        if missing:
            fail("hand-chosen names for code points no table gives: " +
                 " ".join("U+%04X" % cp for cp in missing))
    for cp, name in entries:
        where = "U+%04X %r" % (cp, name)
        if not NAME_PATTERN.match(name):
            fail(where + ": only A-Z, space, hyphen and 9 may occur")
        if name.startswith("?") != (cp in PRIVATE_USE_NAMES):
            fail(where + ": a leading '?' marks the private-use names only")
        if not MIN_LENGTH <= len(name) <= MAX_LENGTH:
            fail(where + ": length %d is outside %d..%d" %
                 (len(name), MIN_LENGTH, MAX_LENGTH))


def rows(items, per_row, width):
    """Yields lines of `per_row` items, each line led by its first index."""
    for start in range(0, len(items), per_row):
        chunk = items[start:start + per_row]
        yield "    /* %3d */ %s," % (start, ", ".join(
            s.rjust(width) for s in chunk))


def render(entries):
    standard = len(entries) - len(CONTROL_NAMES) - len(PRIVATE_USE_NAMES)
    offsets = []
    size = 0
    for _, name in entries:
        offsets.append(size)
        size += len(name) + 1
    out = []
    out.append("// GENERATED BY tools/make_char_names.py; DO NOT EDIT.")
    out.append("// Remake with: python3 tools/make_char_names.py")
    out.append("//")
    out.append("// %d names, sorted by code point: %d from the Unicode Character"
               % (len(entries), standard))
    out.append("// Database %s, %d for control characters and %d for private-use"
               % (UNICODE_VERSION, len(CONTROL_NAMES), len(PRIVATE_USE_NAMES)))
    out.append("// characters chosen by hand; %d bytes of text with the NULs."
               % size)
    out.append("// Code points: ASCII and every code point of"
               " src/data/code_tables.cc")
    out.append("// less U+0080..U+009F.")
    out.append("")
    out.append('#include "data/char_names.h"')
    out.append("")
    out.append("#include <cstdint>")
    out.append("#include <iterator>")
    out.append("")
    out.append("namespace qirva {")
    out.append("")
    out.append("// clang-format off")
    out.append("const char char_name_text[] =")
    for cp, name in entries:
        out.append('    /* %04X */ "%s\\0"' % (cp, name))
    out.append("    ;")
    out.append("static_assert(sizeof(char_name_text) == %d + 1);" % size)
    out.append("")
    out.append("const std::int32_t char_name_code_points[] = {")
    out.extend(rows(["0x%04X" % cp for cp, _ in entries], 8, 6))
    out.append("};")
    out.append("")
    out.append("const std::int32_t char_name_offsets[] = {")
    out.extend(rows(["%d" % o for o in offsets], 8, 4))
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("const int char_name_count ="
               " static_cast<int>(std::size(char_name_code_points));")
    out.append("static_assert(std::size(char_name_offsets) =="
               " std::size(char_name_code_points));")
    out.append("")
    out.append("}  // namespace qirva")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(
        description="Generate src/data/char_names.cc (in place by default).")
    parser.add_argument("-o", "--output", default=OUTPUT_PATH,
                        help="file to write, '-' for stdout "
                             "(default: src/data/char_names.cc)")
    parser.add_argument("--tables", default=TABLES_PATH,
                        help="code tables to read "
                             "(default: src/data/code_tables.cc)")
    args = parser.parse_args()

    if version_tuple(unicodedata.unidata_version) < version_tuple(
            UNICODE_VERSION):
        fail("unicodedata is %s; Unicode %s or later is needed" %
             (unicodedata.unidata_version, UNICODE_VERSION))
    entries = [(cp, name_of(cp)) for cp in named_code_points(
        read_tables(args.tables))]
    check(entries)
    text = render(entries)
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", encoding="ascii", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
