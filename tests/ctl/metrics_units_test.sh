#!/usr/bin/env bash
# The metrics service and timer as systemd reads them: `systemd-analyze verify` finds
# nothing wrong (the build tree's copy starts the build tree's ctl tool), and the offline
# security review rates the service's sandbox safe (an exposure below 1.0); and the
# tmpfiles.d line, applied by the real systemd-tmpfiles to a folder of root's as Debian's
# textfile folder is, lets an unprivileged user write the metrics there (as root only).
#
# Usage: metrics_units_test.sh UNIT_FOLDER TMPFILES_CONF CTL FIXTURES_DIR
set -uo pipefail
units=$1
tmpfiles_conf=$2
ctl=$3
fixtures=$4
service=$units/vantorel-sensors-metrics.service
timer=$units/vantorel-sensors-metrics.timer

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed"
  exit 77
fi
failures=0
# The manual page is the installed one's; it is not installed where the build is checked.
if ! output=$(systemd-analyze verify --man=no "$service" "$timer" 2>&1) || [[ -n $output ]]; then
  echo "$output" >&2
  echo "FAIL: systemd-analyze verify finds fault with the units" >&2
  failures=$((failures + 1))
fi
if ! systemd-analyze security --offline=yes --threshold=9 "$service" >"${TMPDIR:-/tmp}/metrics-security.$$" 2>&1; then
  grep -E '✗|exposure' "${TMPDIR:-/tmp}/metrics-security.$$" >&2
  echo "FAIL: the service's exposure is 1.0 or more" >&2
  failures=$((failures + 1))
fi
rm -f "${TMPDIR:-/tmp}/metrics-security.$$"

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# as_nobody FOLDER: the metrics of a fixture machine written into FOLDER by nobody.
as_nobody() {
  VANTOREL_SENSORS_SYSFS_ROOT=$fixtures/sysfs/intel-laptop \
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vantorel-no-bus \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$ctl" metrics --textfile "$1"
}
if [[ $(id -u) -ne 0 ]] || ! command -v setpriv >/dev/null || ! command -v systemd-tmpfiles >/dev/null; then
  echo "SKIP: the ACL of the textfile folder needs root, setpriv and systemd-tmpfiles"
elif ! setpriv --reuid=nobody --regid=nogroup --clear-groups \
  sh -c 'test -x "$1" && test -r "$2"' sh "$ctl" "$fixtures/sysfs/intel-laptop/sys"; then
  # A checkout in root's 0700 home, for one: nobody cannot run the build's ctl tool there.
  echo "SKIP: the user nobody cannot run $ctl or read the fixture machines"
else
  work=$(mktemp -d)
  chmod 0755 "$work"
  folder=$work/node-exporter
  mkdir -m 0755 "$folder"
  # The shipped lines, for this folder and the user nobody.
  sed -e "s|/var/lib/prometheus/node-exporter|$folder|g" -e 's|u:vantorel-sensors-metrics:|u:nobody:|' \
    "$tmpfiles_conf" >"$work/metrics.conf"
  as_nobody "$folder" 2>/dev/null && fail "nobody could write into root's folder before the ACL"
  if systemd-tmpfiles --create "$work/metrics.conf"; then
    if as_nobody "$folder"; then
      [[ $(stat -c '%U %a' "$folder/vantorel-sensors.prom") == "nobody 644" ]] ||
        fail "the file is $(stat -c '%U %a' "$folder/vantorel-sensors.prom"), not nobody's and 0644"
    else
      fail "the ACL entry does not let the user write into the folder"
    fi
    [[ $(stat -c '%U %G' "$folder") == "root root" ]] || fail "tmpfiles changed the folder's owner"
  else
    fail "systemd-tmpfiles rejects the shipped lines"
  fi
  rm -rf "$work"
fi
((failures == 0)) && echo "metrics_units_test: all checks passed"
exit $((failures > 0))
