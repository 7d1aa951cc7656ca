#!/usr/bin/env bash
# Which libraries the ctl tool loads while it runs (the dynamic loader's own account,
# LD_DEBUG=files), over fixture machines with a system bus named that is not there:
#   - snapshot and metrics on a machine whose kernel lists no SATA disk that does not
#     rotate load neither libsystemd (no system bus, no device watch for one read) nor
#     libplist nor expat;
#   - on a machine with such a disk, snapshot loads libsystemd to ask UDisks2;
#   - report loads expat (the reader of profiler reports), and only then; no command of
#     the tool reads a property list with libplist.
#
# Usage: libraries_loaded_test.sh CTL FIXTURES
set -uo pipefail
ctl=$1
fixtures=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The libraries the loader opened for `ctl ARGS...` over machine $machine.
loaded() {
  env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vantorel-no-bus \
    VANTOREL_SENSORS_SYSFS_ROOT="$fixtures/sysfs/$machine" LD_DEBUG=files "$ctl" "$@" \
    2>&1 >/dev/null </dev/null | awk '/file=/ { sub(".*file=", ""); print $1 }' | sort -u
}

for machine in core2-desktop intel-laptop; do
  for command in snapshot metrics; do
    libraries=$(loaded "$command")
    grep -q libstdc++ <<<"$libraries" || fail "$command on $machine: LD_DEBUG told nothing"
    if grep -qE 'libsystemd|libplist|libexpat' <<<"$libraries"; then
      fail "$command on $machine loads $(grep -E 'libsystemd|libplist|libexpat' <<<"$libraries" | tr '\n' ' ')"
    fi
  done
done

machine=k8temp-desktop
grep -q libsystemd <<<"$(loaded snapshot)" ||
  fail "snapshot on $machine (a SATA SSD) does not load libsystemd to ask UDisks2"

machine=empty
grep -q libexpat <<<"$(loaded report "$fixtures/profiler/macbook_pro.xml")" ||
  fail "report does not load expat"

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "libraries loaded: all passed"
