#!/usr/bin/env python3
"""The manual pages at 80 columns keep every name whole.

usage: man_pages_test.py MAN_DIR SCD_SOURCE...

Each page is rendered the way man shows it on an 80-column terminal (groff's man
macros, UTF-8, lines of 80), and every command, option, path, unit or variable name of
its scdoc source (a word with a dot, slash, dollar, hyphen or underscore inside) must
appear unbroken in what is shown: neither hyphenated at the end of a line nor split at
one of its own hyphens.
"""

import gzip
import os
import re
import subprocess
import sys
from pathlib import Path

WIDTH = 80
# man-db sets its lines two columns short of the terminal; groff's own width as well.
LINE_LENGTHS = (WIDTH - 2, WIDTH)
NAME = re.compile(r"[A-Za-z0-9<>$~*][A-Za-z0-9<>$~*._/+=-]*[A-Za-z0-9<>*/]")
# What groff's UTF-8 output makes of plain ASCII characters.
SHOWN_AS = {"\u2010": "-", "\u2212": "-", "\u2019": "'", "\u2018": "'", "\u02dc": "~",
            "\u02c6": "^", "\u201c": '"', "\u201d": '"'}


def names_in(source):
    names = set()
    # scdoc's markup: *bold*, _underline_ (an underscore between letters is text), and
    # "\*" for a star of the text.
    text = source.read_text(encoding="utf-8").replace("\\*", "\0").replace("\\\\", "\\")
    text = re.sub(r"(?<![A-Za-z0-9])_|_(?![A-Za-z0-9])", "", text.replace("*", ""))
    text = text.replace("\0", "*")
    for line in text.splitlines()[1:]:  # not the title line
        for word in line.split():
            word = word.strip("\"'(),.;:+")
            found = NAME.fullmatch(word)
            if found and len(word) >= 6 and re.search(r"[A-Za-z0-9][./$_-][A-Za-z0-9<$]", word):
                names.add(word)
    return names


def shown(page, line_length):
    roff = gzip.decompress(page.read_bytes())
    text = subprocess.run(
        ["groff", "-man", "-Tutf8", f"-rLL={line_length}n", f"-rLT={line_length}n", "-P-cbou"],
        input=roff, capture_output=True, check=True, env={**os.environ, "LC_ALL": "C.UTF-8"}).stdout
    text = text.decode("utf-8")
    for char, plain in SHOWN_AS.items():
        text = text.replace(char, plain)
    return text


def main():
    man_dir = Path(sys.argv[1])
    failures = 0
    for source in map(Path, sys.argv[2:]):
        page_name = source.name.removesuffix(".scd")
        section = page_name.rsplit(".", 1)[1][0]
        page = man_dir / f"man{section}" / f"{page_name}.gz"
        for line_length in LINE_LENGTHS:
            text = shown(page, line_length)
            words = set(text.split())
            for line in text.splitlines():
                if len(line) > WIDTH:
                    print(f"FAIL: {page_name}: a line wider than {WIDTH} columns: {line}")
                    failures += 1
            for name in sorted(names_in(source)):
                if name not in text or not any(name in word for word in words):
                    print(f"FAIL: {page_name}: '{name}' is not shown whole in lines of "
                          f"{line_length}")
                    failures += 1
    if failures:
        print(f"{failures} failed")
        return 1
    print("man pages: every name whole at 80 columns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
