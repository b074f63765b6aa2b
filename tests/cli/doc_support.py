"""What the tests of the documentation share: the codings as the binary and
the reference model have them, and the ways the README, the manual and the
package description speak of them in words ("ten code pages", "codings 2 to
B", "0 to 14 or 16"), so that each such phrase is held to the program."""

import functools
import re
import subprocess
import tempfile

import cli_support
import reference_model as model

NUMBER_WORDS = ["zero", "one", "two", "three", "four", "five", "six", "seven",
                "eight", "nine", "ten", "eleven", "twelve", "thirteen",
                "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
                "nineteen", "twenty"]


def number(word):
    """The number a word or a numeral of the documents gives, or None."""
    if word.isdigit():
        return int(word)
    word = word.lower()
    return NUMBER_WORDS.index(word) if word in NUMBER_WORDS else None


def coding_set(phrase):
    """The coding numbers of a phrase such as "2 to B", "0 to 14 or 16" or
    "0, 1, G": letters or decimal numbers, single or as ranges, joined by
    commas, "and" and "or"."""
    def one(token):
        return int(token) if token.isdigit() else model.coding_number(
            ord(token))
    out = set()
    for item in re.split(r"\s*,\s*|\s+(?:and|or)\s+", phrase.strip()):
        ends = item.split(" to ")
        if len(ends) == 1:
            out.add(one(ends[0]))
        else:
            out.update(range(one(ends[0]), one(ends[1]) + 1))
    return out


@functools.lru_cache(maxsize=None)
def usage_labels():
    """Letter -> label of each coding in the binary's usage text, in order."""
    usage = subprocess.run([cli_support.QIRVA, "--help"],
                           stdout=subprocess.PIPE, check=True).stdout
    listing = usage[usage.index(b"codings:\n"):usage.index(b"Examples:\n")]
    return dict(re.findall(r"  ([0-9A-Z]): ([^\t\n]+)", listing.decode("ascii")))


def converts(translation, data=b""):
    """What the binary writes for a translation of data, or None when it
    rejects the translation."""
    # The intermediate file goes into the current directory.
    with tempfile.TemporaryDirectory(prefix="qirva-doc-") as scratch:
        proc = subprocess.run([cli_support.QIRVA, translation], input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=scratch)
    return proc.stdout if proc.returncode == 0 else None


@functools.lru_cache(maxsize=None)
def source_codings():
    """The numbers of the codings the binary takes as a source."""
    return {model.coding_number(ord(letter)) for letter in usage_labels()
            if converts(letter + "1") is not None}


@functools.lru_cache(maxsize=None)
def escape_readers():
    """The numbers of the source codings whose decoders read the escapes of
    mode u."""
    return {n for n in source_codings()
            if converts(model.coding_letter(n) + "0u", b"[U+0416]")
            == b"\x16\x04"}


def single_byte_count():
    return len(model.SINGLE_BYTE_CODINGS)
