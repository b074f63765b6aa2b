#!/usr/bin/env python3
"""Russian running text from Debian packages, for the coding detector.

    tools/detect_corpus.py [--check] [--stats] [--dump training|evaluation]

The detector's letter statistics are derived from one body of text and its
accuracy is measured on another, so that the benchmark never scores text the
statistics have seen. Both come from documentation that Debian packages ship
as HTML, written in Russian by translators of those projects:

- training_text(): the LibreOffice help (libreoffice-help-ru), every page
  under /usr/share/libreoffice/help/ru.
- evaluation_text(): five other packages, by other translators:
  doublecmd-help-ru (the Double Commander manual), debian-faq-ru (the Debian
  FAQ), developers-reference-ru (the Debian Developer's Reference),
  maint-guide-ru (the Debian New Maintainers' Guide) and aptitude-doc-ru
  (the aptitude manual).

Both functions return a list of paragraphs (str). The extraction is
deterministic: the files each package lists (dpkg-query -L) are read in
sorted order; scripts, styles and the page chrome (head, header, aside, nav)
are dropped, and in the evaluation text preformatted blocks (commands, code,
screen dumps) too; every block element (p, li, td, h1 ...) ends a
paragraph, white space is folded to single spaces, and a paragraph is kept
only when it holds enough Cyrillic letters and they are most of its
letters. A paragraph seen
before, in any file of the same side, is dropped, so that repeated page
furniture ("Access to this command") does not weigh on the counts. Characters
beyond U+FFFF, which no coding here holds, and C1 controls, which only
garbled text holds, drop their paragraph. The pilcrow links after headings
are dropped with the page chrome.

Nothing of the text is kept in the repository. What was read is pinned by the
SHA-256 of each side's paragraphs (joined with line ends, UTF-8). A missing
package or a changed text raises CorpusError with what to do; the package
versions the pins were made from are in PINNED_VERSIONS. These are the only
pins of the corpus: tools/make_detect_stats.py and bench/detect_bench.py read
the text through training_text() and evaluation_text(), which check them.
After a deliberate change of package versions, run this script with --stats
and copy the new digests and versions here.

Install the packages with:
    apt-get install --no-install-recommends <PACKAGES>
"""

import argparse
import hashlib
import html.parser
import os
import re
import subprocess
import sys

TRAINING_PACKAGES = ("libreoffice-help-ru",)
EVALUATION_PACKAGES = (
    "doublecmd-help-ru",
    "debian-faq-ru",
    "developers-reference-ru",
    "maint-guide-ru",
    "aptitude-doc-ru",
)
# Everything apt-get has to install for both sides.
PACKAGES = TRAINING_PACKAGES + EVALUATION_PACKAGES

# The versions the digests below were taken from. A newer version with the
# same text passes the check; a different text fails it, naming these.
PINNED_VERSIONS = {
    "libreoffice-help-ru": "4:7.4.7-1+deb12u14",
    "doublecmd-help-ru": "1.0.10-1",
    "debian-faq-ru": "11.1",
    "developers-reference-ru": "12.18",
    "maint-guide-ru": "1.2.53",
    "aptitude-doc-ru": "0.8.13-5",
}

# SHA-256 of "\n".join(paragraphs).encode("utf-8") for each side.
PINNED_SHA256 = {
    "training": "42a202b98d5a631651297eb8e1e89d4382115bf3c2dbb316d27d82ad29db5d61",
    "evaluation": "d6542a8699499ed067dd1ab97d2e3aa406c9ea9e16fbeea2908287080d363045",
}

# Which files of a package hold its Russian pages. LibreOffice's help package
# ships only Russian pages, but under one directory; the others ship theirs
# in their own directories.
FILE_PATTERNS = {
    "libreoffice-help-ru": r"^/usr/share/libreoffice/help/ru/.*\.html$",
    "doublecmd-help-ru": r"^/usr/share/doublecmd/doc/ru/.*\.html$",
    "debian-faq-ru": r"^/usr/share/doc/debian/FAQ/ru/.*\.html$",
    "developers-reference-ru":
        r"^/usr/share/developers-reference/ru/.*\.html$",
    "maint-guide-ru": r"^/usr/share/doc/maint-guide-ru/html/.*\.html$",
    "aptitude-doc-ru": r"^/usr/share/doc/aptitude/html/ru/.*\.html$",
}

# A paragraph is kept with at least this many Cyrillic letters...
MIN_CYRILLIC = 20
# ...making up at least this share of its letters (Latin ones are the rest:
# commands, file names, untranslated menu entries).
MIN_CYRILLIC_SHARE = 0.6

# Elements whose content is never text of the page.
SKIPPED_ELEMENTS = {"script", "style", "head", "header", "aside", "nav",
                    "noscript", "svg", "math"}
# Left out of the evaluation text as well: preformatted blocks hold commands,
# code and screen dumps, no running text to measure placements on. In the
# training text their few Russian letters weigh nothing, and its pinned text
# keeps them.
EVALUATION_SKIPPED = SKIPPED_ELEMENTS | {"pre"}
# Elements that begin or end a paragraph.
BLOCK_ELEMENTS = {
    "address", "article", "blockquote", "body", "br", "caption", "dd", "div",
    "dl", "dt", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
    "h4", "h5", "h6", "hr", "html", "li", "main", "ol", "p", "pre",
    "section", "table", "tbody", "td", "tfoot", "th", "thead", "tr", "ul",
}


class CorpusError(Exception):
    """A package is missing, or its text is not the text that was pinned."""


class _Paragraphs(html.parser.HTMLParser):
    """Collects the text of one HTML page as a list of paragraphs."""

    def __init__(self, skipped):
        super().__init__(convert_charrefs=True)
        self.skipped = skipped
        self.paragraphs = []
        self._parts = []
        # The skipped element being read, and how deep in it the parser is.
        self._skip_tag = None
        self._skip_depth = 0

    def _flush(self):
        text = " ".join("".join(self._parts).split())
        self._parts = []
        if text:
            self.paragraphs.append(text)

    def handle_starttag(self, tag, attrs):
        if self._skip_tag is not None:
            if tag == self._skip_tag:
                self._skip_depth += 1
            return
        if tag in self.skipped or tag in BLOCK_ELEMENTS:
            self._flush()
        if tag in self.skipped or _is_anchor_mark(tag, attrs):
            self._skip_tag = tag
            self._skip_depth = 1

    def handle_startendtag(self, tag, attrs):
        if self._skip_tag is None and tag in BLOCK_ELEMENTS:
            self._flush()

    def handle_endtag(self, tag):
        if self._skip_tag is not None:
            if tag == self._skip_tag:
                self._skip_depth -= 1
                if self._skip_depth == 0:
                    self._skip_tag = None
            return
        if tag in BLOCK_ELEMENTS:
            self._flush()

    def handle_data(self, data):
        if self._skip_tag is None:
            self._parts.append(data)

    def close(self):
        super().close()
        self._flush()


def _is_anchor_mark(tag, attrs):
    """The pilcrow links that page generators put after every heading."""
    return tag == "a" and "headerlink" in (dict(attrs).get("class") or "")


def _is_cyrillic(ch):
    return "\u0400" <= ch <= "\u04ff"


def keep_paragraph(text):
    """True when a paragraph is Russian running text enough to keep."""
    # C1 controls only come from text that was garbled before it was shipped.
    if any(ord(ch) > 0xFFFF or 0x80 <= ord(ch) <= 0x9F for ch in text):
        return False
    cyrillic = sum(1 for ch in text if _is_cyrillic(ch))
    letters = sum(1 for ch in text if ch.isalpha())
    return (cyrillic >= MIN_CYRILLIC
            and cyrillic >= MIN_CYRILLIC_SHARE * letters)


def installed_version(package):
    """The installed version of a package, or None when it is not installed."""
    result = subprocess.run(
        ["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", package],
        capture_output=True, text=True)
    if result.returncode != 0:
        return None
    status, _, version = result.stdout.partition(" ")
    return version if status == "installed" else None


def package_files(package):
    """The package's page files, sorted."""
    if installed_version(package) is None:
        raise CorpusError(
            "package %s is not installed; install the corpus with:\n"
            "  apt-get install --no-install-recommends %s"
            % (package, " ".join(PACKAGES)))
    listing = subprocess.run(["dpkg-query", "-L", package],
                             capture_output=True, text=True,
                             check=True).stdout.splitlines()
    pattern = re.compile(FILE_PATTERNS[package])
    files = sorted(p for p in listing
                   if pattern.match(p) and os.path.isfile(p))
    if not files:
        raise CorpusError("package %s lists no files matching %s"
                          % (package, FILE_PATTERNS[package]))
    return files


def extract(packages, skipped=SKIPPED_ELEMENTS):
    """The kept paragraphs of the packages' pages, in order, once each."""
    seen = set()
    out = []
    for package in packages:
        for path in package_files(package):
            with open(path, "rb") as f:
                page = f.read().decode("utf-8", errors="replace")
            parser = _Paragraphs(skipped)
            parser.feed(page)
            parser.close()
            for text in parser.paragraphs:
                if text not in seen and keep_paragraph(text):
                    seen.add(text)
                    out.append(text)
    return out


def digest(paragraphs):
    return hashlib.sha256("\n".join(paragraphs).encode("utf-8")).hexdigest()


def _checked(side, packages, skipped, verify):
    paragraphs = extract(packages, skipped)
    if verify and digest(paragraphs) != PINNED_SHA256[side]:
        lines = ["the %s text is not the pinned one (sha256 %s, pinned %s)"
                 % (side, digest(paragraphs), PINNED_SHA256[side] or "none")]
        for package in packages:
            lines.append("  %s: installed %s, pinned %s"
                         % (package, installed_version(package),
                            PINNED_VERSIONS[package]))
        lines.append("if the change is deliberate, update PINNED_SHA256 and "
                     "PINNED_VERSIONS in tools/detect_corpus.py "
                     "(tools/detect_corpus.py --stats prints them)")
        raise CorpusError("\n".join(lines))
    return paragraphs


def version_drift(packages):
    """(package, installed version, pinned version) for each of the packages
    installed in another version than the pins were made from. The checksum
    is the pin: a later release whose text is the same reads as pinned."""
    drift = []
    for package in packages:
        installed = installed_version(package)
        if installed != PINNED_VERSIONS[package]:
            drift.append((package, installed, PINNED_VERSIONS[package]))
    return drift


def training_text(verify=True):
    """Paragraphs to derive statistics from (see the module docstring)."""
    return _checked("training", TRAINING_PACKAGES, SKIPPED_ELEMENTS, verify)


def evaluation_text(verify=True):
    """Paragraphs to measure accuracy on, from other packages than training."""
    return _checked("evaluation", EVALUATION_PACKAGES, EVALUATION_SKIPPED,
                    verify)


def check():
    """Raises CorpusError unless both sides read as pinned."""
    training_text()
    evaluation_text()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="fail unless both texts are the pinned ones")
    parser.add_argument("--stats", action="store_true",
                        help="print sizes, digests and package versions")
    parser.add_argument("--dump", choices=("training", "evaluation"),
                        help="write one side's paragraphs to standard output")
    args = parser.parse_args()
    try:
        if args.check:
            check()
            print("corpus: both texts as pinned")
        if args.stats:
            for side, packages, skipped in (
                    ("training", TRAINING_PACKAGES, SKIPPED_ELEMENTS),
                    ("evaluation", EVALUATION_PACKAGES, EVALUATION_SKIPPED)):
                paragraphs = extract(packages, skipped)
                data = "\n".join(paragraphs).encode("utf-8")
                print("%s: %d paragraphs, %d bytes, %d characters, sha256 %s"
                      % (side, len(paragraphs), len(data),
                         len(data.decode("utf-8")), digest(paragraphs)))
                for package in packages:
                    print("  %s %s" % (package, installed_version(package)))
        if args.dump:
            side = {"training": training_text,
                    "evaluation": evaluation_text}[args.dump]
            sys.stdout.write("\n".join(side()) + "\n")
    except CorpusError as e:
        print("detect_corpus: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
