#!/usr/bin/python3
"""po/check_catalogs.py against small catalogs that each break one rule."""

import subprocess
import sys
import tempfile
from pathlib import Path

CHECKER = Path(sys.argv[1])

KEYS = """sensors.window (max 10)
sensors.rpm (%s)
"""


def catalog(language, entries, plural="nplurals=2; plural=(n != 1);"):
    header = ('msgid ""\nmsgstr ""\n'
              f'"Language: {language}\\n"\n'
              '"Content-Type: text/plain; charset=UTF-8\\n"\n'
              + (f'"Plural-Forms: {plural}\\n"\n' if plural else ""))
    body = "".join(f'\nmsgid "{key}"\nmsgstr "{text}"\n' for key, text in entries.items())
    return header + body


GOOD = {"sensors.window": "Capteurs", "sensors.rpm": "%s tr/min"}

CASES = [
    # name, file name, catalog text, the problem expected in the output (None: passes)
    ("good", "fr.po", catalog("fr", GOOD), None),
    ("a key without text", "fr.po", catalog("fr", {"sensors.rpm": "%s"}), "sensors.window: no text"),
    ("two placeholders", "fr.po", catalog("fr", dict(GOOD, **{"sensors.rpm": "%s %s"})),
     "2 string placeholders"),
    ("another conversion", "fr.po", catalog("fr", dict(GOOD, **{"sensors.rpm": "%d"})),
     "stray conversion"),
    ("too wide", "fr.po", catalog("fr", dict(GOOD, **{"sensors.window": "Capteurs Vantorel"})),
     "17 columns wide"),
    # Six wide characters take twelve columns.
    ("wide characters count two", "ja.po",
     catalog("ja", dict(GOOD, **{"sensors.window": "センサーです"}), "nplurals=1; plural=0;"),
     "12 columns wide"),
    ("five wide characters fit", "ja.po",
     catalog("ja", dict(GOOD, **{"sensors.window": "センサー!"}), "nplurals=1; plural=0;"), None),
    ("another language in the header", "fr.po", catalog("es", GOOD), "names language 'es'"),
    ("no plural forms", "fr.po", catalog("fr", GOOD, plural=None), "no plural forms"),
    ("an unknown key", "fr.po", catalog("fr", dict(GOOD, **{"sensors.other": "x"})),
     "sensors.other: not a key"),
]


def main():
    failures = 0
    for name, file_name, text, problem in CASES:
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            (folder / "keys.txt").write_text(KEYS, encoding="utf-8")
            (folder / "Localizable").mkdir()
            po = folder / "Localizable" / file_name
            po.write_text(text, encoding="utf-8")
            run = subprocess.run([sys.executable, str(CHECKER), str(folder / "keys.txt"),
                                  str(folder / "stamp"), str(po), "--"],
                                 capture_output=True, text=True)
            passed = run.returncode == 0 and (folder / "stamp").exists()
            ok = passed if problem is None else (not passed and problem in run.stderr)
            if not ok:
                failures += 1
                print(f"FAIL {name}: exit {run.returncode}, {run.stderr.strip()!r}")
            else:
                print(f"ok {name}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
