#!/usr/bin/python3
'''A stand-in for the running Vantorel Sensors app on a test bus: owns its application id
and answers org.freedesktop.Application, writing each call as one line to the file
given as its argument.

usage: fake_application.py LOG_FILE
'''

import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

APP_ID = 'com.dostrevel.vantorel.sensors'
APP_PATH = '/com/dostrevel/vantorel/sensors'
APP_IFACE = 'org.freedesktop.Application'


class Application(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, APP_PATH)
        self.log = log

    def record(self, line):
        with open(self.log, 'a', encoding='utf-8') as out:
            out.write(line + '\n')

    @dbus.service.method(APP_IFACE, in_signature='a{sv}', out_signature='')
    def Activate(self, platform_data):
        self.record('Activate')

    @dbus.service.method(APP_IFACE, in_signature='assa{sv}', out_signature='')
    def Open(self, uris, hint, platform_data):
        self.record('Open')

    @dbus.service.method(APP_IFACE, in_signature='sava{sv}', out_signature='')
    def ActivateAction(self, name, parameter, platform_data):
        self.record('ActivateAction ' + name)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    app = Application(bus, sys.argv[1])
    name = dbus.service.BusName(APP_ID, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
    loop.run()
    del name, app


if __name__ == '__main__':
    sys.exit(main())
