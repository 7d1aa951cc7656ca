#!/usr/bin/env bash
# What the programs map at start: no program or window module pulls in libcrypto or
# libssl (only the identity module carries the cryptography, and it is loaded when
# needed); the identity module offers one symbol and links the system's libcrypto (or,
# with a private one linked in, no shared libcrypto); neither the programs nor the window
# module map libsystemd at start; nothing maps libplist at start, and no program expat (loaded when a property
# list or a profiler report is read); nothing maps libsqlite3 at start (the history loads
# it when first used), and the ctl tool's `snapshot` never loads it at all.
#
# Usage: linking_test.sh IDENTITY_MODULE STATIC(ON|OFF) PROGRAM_OR_MODULE...
set -uo pipefail
module=$1
static=$2
shift 2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for binary in "$@"; do
  [[ -f $binary ]] || { fail "$binary: missing"; continue; }
  if found=$(ldd "$binary" | grep -E 'lib(crypto|ssl)\.so'); then
    fail "$binary maps at start: $found"
  fi
  if found=$(ldd "$binary" | grep -E 'libplist'); then
    fail "$binary maps at start: $found"
  fi
  # The window module maps expat anyway, for fontconfig.
  if [[ $binary != *.so ]] && found=$(ldd "$binary" | grep -E 'libexpat'); then
    fail "$binary maps at start: $found"
  fi
  # libsystemd (and its compression and crypto libraries) is loaded only when a bus is
  # talked to through it or devices are watched; the window module speaks to the user's
  # service manager through GIO.
  if found=$(ldd "$binary" | grep -E 'libsystemd\.so'); then
    fail "$binary maps at start: $found"
  fi
  if found=$(ldd "$binary" | grep -E 'libsqlite3\.so'); then
    fail "$binary maps at start: $found"
  fi
  if [[ $binary == */vantorel-sensorsctl ]] &&
    found=$(LD_DEBUG=files VANTOREL_SENSORS_SYSFS_ROOT=/nonexistent "$binary" snapshot 2>&1 >/dev/null |
      grep -E 'file=[^ ]*libsqlite3'); then
    fail "$binary snapshot loads libsqlite3: $found"
  fi
done

[[ -f $module ]] || fail "$module: missing"
# The linker's own markers of the data segment aside.
exported=$(nm -D --defined-only "$module" | awk '{ print $NF }' | grep -vxE '__bss_start|_edata|_end')
[[ $exported == vantorel_identity_crypto_1 ]] ||
  fail "the identity module exports more than its entry: $(tr '\n' ' ' <<<"$exported")"
if [[ $static == ON ]]; then
  if found=$(ldd "$module" | grep -E 'lib(crypto|ssl)\.so'); then
    fail "the identity module has libcrypto linked in, yet needs: $found"
  fi
elif ! readelf -d "$module" | grep -q 'NEEDED.*\[libcrypto\.so\.3\]'; then
  # The system's libcrypto, which the package then depends on (libssl3).
  fail "the identity module does not link the system's libcrypto.so.3"
fi

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "linking test: all passed"
