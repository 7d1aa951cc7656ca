#!/usr/bin/env python3
"""Checks the string catalogs before they are compiled.

usage: check_catalogs.py KEYS_FILE STAMP Localizable/xx.po... -- Pending/xx.po...

Every language's Localizable catalog must give every key of KEYS_FILE a text; no
catalog may hold a key that KEYS_FILE does not list; the keys marked "(%s)" there must
have exactly one string placeholder ("%s" or "%1$s") and no other conversion in every
text they have ("%%" is a literal percent sign); the keys marked "(max N)" stand on a
line of the window that does not wrap, and their texts may be at most N columns wide (a
wide East Asian character counts two). Each catalog's header names its language, the
file's own, and the language's plural forms. On success STAMP is touched.
"""

import re
import sys
import unicodedata
from pathlib import Path


def unquote(token, where):
    if len(token) < 2 or token[0] != '"' or token[-1] != '"':
        raise ValueError(f"{where}: expected a quoted string, got {token!r}")
    body = token[1:-1]
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(escapes.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_po(path):
    """Returns {msgid: msgstr} of the entries msgfmt keeps (no header, no fuzzy)."""
    entries = {}
    current = {}
    field = None
    fuzzy = False

    def finish():
        nonlocal current, fuzzy, field
        if "msgid" in current and current["msgid"] != "" and not fuzzy:
            entries[current["msgid"]] = current.get("msgstr", "")
        current, fuzzy, field = {}, False, None

    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path}:{number}"
        line = raw.strip()
        if not line:
            if current:
                finish()
            continue
        if line.startswith("#,") and "fuzzy" in line:
            fuzzy = True
            continue
        if line.startswith("#"):
            continue
        keyword, _, rest = line.partition(" ")
        if keyword in ("msgid", "msgstr", "msgctxt"):
            if keyword == "msgid" and "msgid" in current:
                finish()
            field = keyword
            current[field] = unquote(rest.strip(), where)
        elif line.startswith('"') and field:
            current[field] += unquote(line, where)
        else:
            raise ValueError(f"{where}: cannot read {raw!r}")
    if current:
        finish()
    return entries


PLACEHOLDER = re.compile(r"%(%|1\$s|s|.?)")


def placeholder_problem(text):
    count = 0
    for match in PLACEHOLDER.finditer(text):
        kind = match.group(1)
        if kind == "%":
            continue
        if kind in ("s", "1$s"):
            count += 1
        else:
            return f"stray conversion {match.group(0)!r}"
    if count != 1:
        return f"{count} string placeholders, exactly one wanted"
    return None


def columns(text):
    """How wide the text is on one line: wide and full-width characters count two."""
    return sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1
               for c in text if not unicodedata.combining(c))


def header_fields(path):
    """The fields of the catalog's header entry (the empty msgid)."""
    fields, current, field = {}, {}, None
    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if not line:
            if current:
                break
            continue
        if line.startswith("#"):
            continue
        keyword, _, rest = line.partition(" ")
        if keyword in ("msgid", "msgstr"):
            field = keyword
            current[field] = unquote(rest.strip(), str(path))
        elif line.startswith('"') and field:
            current[field] += unquote(line, str(path))
    if current.get("msgid") != "":
        return fields
    for entry in current.get("msgstr", "").split("\n"):
        name, _, value = entry.partition(":")
        if name.strip():
            fields[name.strip()] = value.strip()
    return fields


def header_problem(path):
    fields = header_fields(path)
    language = path.stem
    if fields.get("Language") != language:
        return f"header names language {fields.get('Language')!r}, not {language!r}"
    plural = fields.get("Plural-Forms", "")
    if language != "en" and not re.fullmatch(r"nplurals=[1-6]; plural=.+;", plural):
        return f"header has no plural forms: {plural!r}"
    return None


def main(argv):
    if len(argv) < 3 or "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    keys_file, stamp = Path(argv[1]), Path(argv[2])
    split = argv.index("--")
    localizable = [Path(p) for p in argv[3:split]]
    pending = [Path(p) for p in argv[split + 1:]]

    keys, formats, widths = [], set(), {}
    for line in keys_file.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        key, _, marks = line.partition(" ")
        keys.append(key)
        for mark in re.findall(r"\(([^)]*)\)", marks):
            if mark == "%s":
                formats.add(key)
            elif match := re.fullmatch(r"max (\d+)", mark):
                widths[key] = int(match.group(1))
            else:
                print(f"catalog check: {keys_file}: {key}: unknown mark ({mark})", file=sys.stderr)
                return 2

    problems = []
    for path in localizable + pending:
        try:
            entries = read_po(path)
        except ValueError as error:
            problems.append(str(error))
            continue
        if problem := header_problem(path):
            problems.append(f"{path}: {problem}")
        if path in localizable:
            for key in keys:
                if not entries.get(key):
                    problems.append(f"{path}: {key}: no text")
        for key, text in entries.items():
            if key not in keys:
                problems.append(f"{path}: {key}: not a key of {keys_file.name}")
            elif key in formats and (problem := placeholder_problem(text)):
                problems.append(f"{path}: {key}: {problem} in {text!r}")
            elif key in widths and columns(text) > widths[key]:
                problems.append(f"{path}: {key}: {text!r} is {columns(text)} columns wide, "
                                f"the window shows {widths[key]} on its line")

    for problem in problems:
        print(f"catalog check: {problem}", file=sys.stderr)
    if problems:
        return 1
    stamp.parent.mkdir(parents=True, exist_ok=True)
    stamp.touch()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
