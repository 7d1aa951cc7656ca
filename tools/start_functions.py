#!/usr/bin/env python3
"""Lists the functions that the window's process runs, for the linker to lay out together.

The program's executable and its window module keep the code that application mode runs
(start-up, the first frame, polling) in one stretch at the front of their text, so that
the kernel pages in that stretch and not most of both files. This writes the two lists
the build reads, src/window_mode_functions.txt and src/app/gtk/window_start_functions.txt,
from a run of an optimised build under callgrind:

    xvfb-run -a dbus-run-session -- tools/start_functions.py BUILD_DIR [SECONDS]

It needs valgrind (and python3-dbusmock for the stand-in user manager, as the window
benchmark has it). The run reads the intel-laptop fixture tree and keeps its history in a
folder of its own. A list that has gone stale (functions renamed since) costs memory,
never correctness: names the build no longer has match nothing.
"""

import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
HEADER = """# The functions that application mode runs in {what}, by their mangled names, for
# the linker to lay out together at the front of the text (cmake/Linking.cmake). Written
# by tools/start_functions.py from a run under callgrind; a name that no longer exists
# matches nothing.
"""


def executed_functions(profile_files, object_name):
    """The (demangled) names of the functions callgrind saw run in `object_name`."""
    names = set()
    for path in profile_files:
        objects, functions, current = {}, {}, None
        for line in Path(path).read_text(errors="replace").splitlines():
            kind, _, rest = line.partition("=")
            if kind not in ("ob", "cob", "fn", "cfn"):
                continue
            match = re.match(r"\((\d+)\)(?: (.*))?$", rest)
            table = objects if kind in ("ob", "cob") else functions
            if match:
                if match.group(2):
                    table[match.group(1)] = match.group(2)
                name = table.get(match.group(1))
            else:
                name = rest
            if kind == "ob":
                current = name
            elif kind == "fn" and current and current.endswith(object_name):
                names.add(name)
    return names


def mangled_names(binary, demangled):
    """The mangled names of the text symbols of `binary` whose demangled form is listed."""
    plain = subprocess.run(["nm", binary], check=True, capture_output=True, text=True)
    readable = subprocess.run(["nm", "-C", binary], check=True, capture_output=True, text=True)
    pattern = re.compile(r"[0-9a-f]+ [tTwW] (.*)")
    result = []
    for raw, shown in zip(plain.stdout.splitlines(), readable.stdout.splitlines()):
        raw_match, shown_match = pattern.match(raw), pattern.match(shown)
        # Static initialisers sit in .text.startup, which the linker gathers already.
        if raw_match and shown_match and shown_match.group(1) in demangled:
            if not raw_match.group(1).startswith("_GLOBAL__sub_I_"):
                result.append(raw_match.group(1))
    return sorted(set(result))


def seed_history(program, environment, store):
    """A history as a desktop has one: made by an earlier run, with readings old enough to
    be folded when the profiled run opens it."""
    run = subprocess.Popen([str(program)], env=environment, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    time.sleep(5)
    run.terminate()
    run.wait()
    now = int(time.time())
    with sqlite3.connect(store) as connection:
        for date in range(now - 50 * 3600, now - 49 * 3600, 5):
            connection.execute(
                "INSERT OR IGNORE INTO readings(slot, date, chip, ssd, battery, fan_count, fans) "
                "VALUES (?, ?, 50.0, 40.0, 30.0, 0, x'')", (date // 5, date))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    program = build / "bin" / "vantorel-sensors"
    module = next((build / "lib").rglob("vantorel-sensors-window.so"))
    with tempfile.TemporaryDirectory() as home:
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                           XDG_STATE_HOME=f"{home}/state", LANGUAGE="en", LC_ALL="C.UTF-8",
                           GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", GDK_DEBUG="gl-disable",
                           VANTOREL_SENSORS_SYSFS_ROOT=str(
                               SOURCE / "tests" / "fixtures" / "sysfs" / "intel-laptop"))
        # The window asks the user's service manager about its agent at start: with
        # python3-dbusmock a stand-in answers, as systemd would on a desktop.
        manager = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--session", "-t",
             str(SOURCE / "tests" / "app" / "fixtures" / "fake_systemd_user.py")],
            env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "20",
                        "org.freedesktop.systemd1"], env=environment, check=False)
        seed_history(program, environment, Path(home) / "state" / "vantorel-sensors" /
                     "history.sqlite3")
        profile = f"{home}/callgrind.out"
        run = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}",
                                str(program)], env=environment)
        time.sleep(seconds)
        subprocess.run(["callgrind_control", "--dump", str(run.pid)], check=True,
                       capture_output=True)
        time.sleep(2)
        run.terminate()
        run.wait()
        manager.terminate()
        manager.wait()
        profiles = [str(path) for path in Path(home).glob("callgrind.out*")]
        lists = [
            (program, "vantorel-sensors", SOURCE / "src" / "window_mode_functions.txt",
             "the program's executable"),
            (module, "vantorel-sensors-window.so",
             SOURCE / "src" / "app" / "gtk" / "window_start_functions.txt", "the window module"),
        ]
        for binary, object_name, target, what in lists:
            names = mangled_names(binary, executed_functions(profiles, object_name))
            target.write_text(HEADER.format(what=what) + "".join(f"{name}\n" for name in names))
            print(f"{target.relative_to(SOURCE)}: {len(names)} functions")


if __name__ == "__main__":
    main()
