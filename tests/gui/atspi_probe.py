#!/usr/bin/python3
"""Reads a program's accessible tree over AT-SPI the way a screen reader does.

usage: atspi_probe.py tree PID
       atspi_probe.py listen PID READY_FILE STOP_FILE

tree prints every object of the application whose process is PID, one a line, depth
first: depth, role, name, description, states and relations, separated by tabs. It
exits with 3 when no such application is known to the accessibility bus.

listen registers for the events screen readers follow (focus, state, name, description
and child changes), creates READY_FILE, and prints each event of that application as it
comes until STOP_FILE exists: "event", its type, detail1, then the source as above.
"""

import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def describe(obj):
    try:
        states = sorted(Atspi.StateType(s).value_nick for s in obj.get_state_set().get_states())
        relations = []
        for relation in obj.get_relation_set() or []:
            targets = [clean(relation.get_target(i).get_name())
                       for i in range(relation.get_n_targets())]
            relations.append(relation.get_relation_type().value_nick + "=" + "|".join(targets))
        return "\t".join([obj.get_role_name(), clean(obj.get_name()),
                          clean(obj.get_description()), ",".join(states), ",".join(relations)])
    except GLib.Error as error:
        return "\t".join(["defunct", clean(str(error)), "", "", ""])


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def print_tree(obj, depth):
    print(f"{depth}\t{describe(obj)}", flush=True)
    for index in range(obj.get_child_count()):
        child = obj.get_child_at_index(index)
        if child is not None:
            print_tree(child, depth + 1)


def tree(pid):
    app = application(pid)
    if app is None:
        print(f"no accessible application with process {pid}", file=sys.stderr)
        return 3
    print_tree(app, 0)
    return 0


EVENTS = [
    "object:state-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:children-changed",
    "object:text-changed",
]


def listen(pid, ready_file, stop_file):
    def on_event(event):
        try:
            if event.source.get_process_id() != pid:
                return
        except GLib.Error:
            return
        print(f"event\t{event.type}\t{event.detail1}\t{describe(event.source)}", flush=True)

    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    open(ready_file, "w").close()

    def check_stop():
        if os.path.exists(stop_file):
            Atspi.event_quit()
            return False
        return True

    GLib.timeout_add(50, check_stop)
    Atspi.event_main()
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "tree":
        return tree(int(argv[2]))
    if len(argv) == 5 and argv[1] == "listen":
        return listen(int(argv[2]), argv[3], argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
