#!/usr/bin/env bash
# `vantorel-sensorsctl metrics --textfile` read by Debian's real node exporter: started on
# a loopback port with only the textfile collector, it must report no scrape error and
# serve our gauges with the fixture machine's values, also after the file was replaced
# by a machine with other sensors.
#
# Usage: metrics_node_exporter_test.sh CTL FIXTURES_DIR
# Exits 77 (skipped) when prometheus-node-exporter is not installed.
set -uo pipefail
ctl=$1
fixtures=$2

exporter=$(command -v prometheus-node-exporter || true)
if [[ -z $exporter ]]; then
  echo "SKIP: prometheus-node-exporter is not installed (scripts/bootstrap installs it)"
  exit 77
fi

work=$(mktemp -d)
exporter_pid=
cleanup() {
  [[ -n $exporter_pid ]] && kill "$exporter_pid" 2>/dev/null && wait "$exporter_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
textfiles=$work/textfiles
mkdir "$textfiles"

fetch() {
  python3 - "$1" <<'PY'
import sys, urllib.request
try:
    with urllib.request.urlopen(sys.argv[1], timeout=5) as reply:
        sys.stdout.write(reply.read().decode())
except OSError as error:
    sys.exit(f"cannot fetch {sys.argv[1]}: {error}")
PY
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Started on a port that was free a moment ago; another one when something took it since.
url=
for attempt in 1 2 3; do
  port=$(free_port)
  "$exporter" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$textfiles" --web.listen-address="127.0.0.1:$port" \
    >"$work/exporter.log" 2>&1 &
  exporter_pid=$!
  for _ in $(seq 50); do
    if fetch "http://127.0.0.1:$port/metrics" >/dev/null 2>&1; then
      url=http://127.0.0.1:$port/metrics
      break 2
    fi
    kill -0 "$exporter_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$exporter_pid" 2>/dev/null
  wait "$exporter_pid" 2>/dev/null
  exporter_pid=
done
if [[ -z $url ]]; then
  cat "$work/exporter.log" >&2
  echo "FAIL: the node exporter did not start" >&2
  exit 1
fi

# check MACHINE EXPECTED_LINE...: the metrics of MACHINE written into the folder, scraped;
# the exporter serves each expected line and no vantorel_sensors_ sample besides them.
check() {
  local machine=$1
  shift
  if ! VANTOREL_SENSORS_SYSFS_ROOT=$fixtures/sysfs/$machine \
    DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/vantorel-no-bus \
    "$ctl" metrics --textfile "$textfiles" >"$work/ctl.out" 2>"$work/ctl.err"; then
    fail "$machine: metrics --textfile failed: $(cat "$work/ctl.err")"
    return
  fi
  [[ ! -s $work/ctl.out && ! -s $work/ctl.err ]] || fail "$machine: metrics --textfile printed something"
  [[ $(ls -A "$textfiles") == vantorel-sensors.prom ]] ||
    fail "$machine: the folder holds $(ls -A "$textfiles" | tr '\n' ' ')"
  [[ $(stat -c %a "$textfiles/vantorel-sensors.prom") == 644 ]] ||
    fail "$machine: the file's mode is $(stat -c %a "$textfiles/vantorel-sensors.prom")"

  local scraped
  scraped=$(fetch "$url") || {
    fail "$machine: cannot scrape the exporter"
    return
  }
  grep -qx 'node_textfile_scrape_error 0' <<<"$scraped" ||
    fail "$machine: the exporter reports a textfile scrape error: $(grep -E '^node_textfile_scrape_error|textfile' "$work/exporter.log" | tail -n 3)"
  local line
  for line in "$@"; do
    grep -qxF -- "$line" <<<"$scraped" || fail "$machine: the exporter does not serve '$line'"
  done
  local served wanted
  served=$(grep '^vantorel_sensors_' <<<"$scraped" | sort)
  wanted=$(printf '%s\n' "$@" | grep '^vantorel_sensors_' | sort)
  [[ $served == "$wanted" ]] || fail "$machine: the exporter serves
$served
instead of
$wanted"
}

check intel-laptop \
  '# TYPE vantorel_sensors_chip_celsius gauge' \
  '# HELP vantorel_sensors_chip_celsius Hottest chip-die temperature in degrees Celsius.' \
  'vantorel_sensors_chip_celsius 52' \
  '# TYPE vantorel_sensors_ssd_celsius gauge' \
  'vantorel_sensors_ssd_celsius 41.9' \
  '# TYPE vantorel_sensors_battery_celsius gauge' \
  'vantorel_sensors_battery_celsius 29.8' \
  '# TYPE vantorel_sensors_fan_rpm gauge' \
  'vantorel_sensors_fan_rpm{fan="1"} 2379'

# No battery, six fans: the battery gauge is gone from what the exporter serves.
check amd-desktop \
  'vantorel_sensors_chip_celsius 61.3' \
  'vantorel_sensors_ssd_celsius 44.9' \
  'vantorel_sensors_fan_rpm{fan="1"} 1210' \
  'vantorel_sensors_fan_rpm{fan="2"} 612' \
  'vantorel_sensors_fan_rpm{fan="3"} 1104' \
  'vantorel_sensors_fan_rpm{fan="4"} 0' \
  'vantorel_sensors_fan_rpm{fan="5"} 854' \
  'vantorel_sensors_fan_rpm{fan="6"} 1450'

# A machine without any sensor writes an empty file, which the exporter reads without error.
check empty

if ((failures > 0)); then
  echo "metrics_node_exporter_test: $failures failed" >&2
  exit 1
fi
echo "metrics_node_exporter_test: all checks passed"
