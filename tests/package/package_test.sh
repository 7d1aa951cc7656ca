#!/usr/bin/env bash
# The Debian package and the installed layout, checked on the tree that is already built:
# cpack packs it for /usr into a temporary folder (no second build), lintian judges the
# .deb when it is installed, and the package's files are checked one rule at a time. Then
# the same tree is installed under other prefixes, whose units must start a program that
# exists.
#
# Usage: package_test.sh BUILD_DIR SOURCE_DIR EXPECTED_MAINTAINER
set -uo pipefail
build=$1
source=$2
maintainer=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
skip() { echo "SKIP: $*" >&2; }

socket=com.dostrevel.vantorel.sensors.agent.socket
service=com.dostrevel.vantorel.sensors.agent.service

# check_service FILE PROGRAM: the unit starts PROGRAM as the agent, which exists (under ROOT
# when given), and clears the fixture sysfs root.
check_service() {
  local file=$1 program=$2 root=${3:-}
  if [[ ! -f $file ]]; then
    fail "no service unit at $file"
    return
  fi
  local exec_start
  exec_start=$(sed -n 's/^ExecStart=//p' "$file")
  [[ $exec_start == "$program --agent" ]] ||
    fail "$file: ExecStart=$exec_start, wanted $program --agent"
  [[ -x $root$program ]] || fail "$file: $root$program, which the unit starts, is not an installed program"
  grep -qx 'UnsetEnvironment=VANTOREL_SENSORS_SYSFS_ROOT' "$file" ||
    fail "$file: the fixture sysfs root is not cleared"
}

metrics=vantorel-sensors-metrics

# check_metrics_units FOLDER CTL [ROOT]: the metrics service in FOLDER runs CTL (which
# exists under ROOT when given) into the node exporter's folder as its own user, and the
# timer beside it starts it every 15 s.
check_metrics_units() {
  local folder=$1 ctl=$2 root=${3:-}
  local file=$folder/$metrics.service
  if [[ ! -f $file ]]; then
    fail "no metrics service at $file"
    return
  fi
  local exec_start
  exec_start=$(sed -n 's/^ExecStart=//p' "$file")
  [[ $exec_start == "$ctl metrics --textfile /var/lib/prometheus/node-exporter" ]] ||
    fail "$file: ExecStart=$exec_start"
  [[ -x $root$ctl ]] || fail "$file: $root$ctl, which the unit starts, is not an installed program"
  grep -qx "User=$metrics" "$file" || fail "$file: not run as $metrics"
  grep -qx 'OnUnitActiveSec=15s' "$folder/$metrics.timer" 2>/dev/null ||
    fail "no timer every 15 s beside $file"
}

# ---- the package
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" \
  -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack could not build the package" >&2
  exit 1
fi
debs=("$work"/cpack/*.deb)
deb=${debs[0]}
[[ ${#debs[@]} -eq 1 && -f $deb ]] || {
  echo "FAIL: cpack wrote ${#debs[@]} packages" >&2
  exit 1
}
echo "package: $(basename "$deb")"

if command -v lintian >/dev/null; then
  # lintian warns when run as root; that line is not about the package.
  if ! lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2); then
    fail "lintian reports errors or warnings"
  fi
else
  skip "lintian is not installed"
fi

root=$work/root
control=$work/control
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$control"

# Control fields and scripts.
field() { sed -n "s/^$1: //p" "$control/control"; }
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer: $(field Maintainer), wanted $maintainer"
version=$(field Version)
[[ $version == *-* ]] || fail "Version $version has no Debian revision (the changelog is a Debian one)"
# The identity module's cryptography is the system's libcrypto, kept up to date by its
# own package.
libssl3='(^|[ ,])libssl3([ ,(]|$)'
[[ $(field Depends) =~ $libssl3 ]] ||
  fail "Depends does not name libssl3 (the system's libcrypto): $(field Depends)"
while IFS= read -r line; do
  ((${#line} <= 80)) || fail "description line longer than 80 characters: $line"
done < <(dpkg-deb -f "$deb" Description)
# The maintainer scripts: the metrics timer's user and ACL entry, made at install as at
# boot, and the user socket's enablement through deb-systemd-helper; nothing else needs
# one (the modules are private, not on the linker's path).
for script in preinst prerm triggers; do
  [[ ! -e $control/$script ]] || fail "the package carries a $script, which nothing needs"
done
if [[ -f $control/postinst ]]; then
  grep -q 'systemd-sysusers .*vantorel-sensors-metrics.conf' "$control/postinst" &&
    grep -q 'systemd-tmpfiles .*--create vantorel-sensors-metrics.conf' "$control/postinst" ||
    fail "the postinst does not apply the metrics user's sysusers.d and tmpfiles.d files"
  sh -n "$control/postinst" || fail "the postinst does not parse"
else
  fail "no postinst to make the metrics timer's user"
fi
for script in postinst postrm; do
  grep -q "deb-systemd-helper --user .*$socket\|socket=$socket" "$control/$script" 2>/dev/null ||
    fail "the $script does not hand the user socket to deb-systemd-helper"
done
[[ $(field Depends) == *"init-system-helpers (>= 1.52)"* ]] ||
  fail "Depends does not name init-system-helpers (>= 1.52), for deb-systemd-helper --user"

# The agent's user units, where systemd reads user units of the distribution.
unit_dir=/usr/lib/systemd/user
if pkg-config --exists systemd 2>/dev/null; then
  unit_dir=$(pkg-config --variable=systemduserunitdir systemd)
fi
[[ -f $root$unit_dir/$socket ]] || fail "no socket unit in $unit_dir"
check_service "$root$unit_dir/$service" /usr/bin/vantorel-sensors "$root"
[[ ! -e $root/usr/share/vantorel-sensors/systemd ]] ||
  fail "the package also ships units in the share folder"
if command -v systemctl >/dev/null; then
  # What an administrator runs to enable the agent for every user, offline in the tree.
  if systemctl --root="$root" --global enable "$socket" >"$work/systemctl.log" 2>&1; then
    [[ -L $root/etc/systemd/user/sockets.target.wants/$socket ]] ||
      fail "systemctl --global enable did not make sockets.target want the socket"
  else
    cat "$work/systemctl.log" >&2
    fail "systemctl --global enable $socket failed"
  fi
  rm -rf "$root/etc/systemd"
else
  skip "systemctl is not installed: --global enable not tried"
fi

# The metrics service and timer, where systemd reads system units of the distribution,
# with the user they run as and its right to write into the node exporter's folder.
system_unit_dir=/lib/systemd/system
if pkg-config --exists systemd 2>/dev/null; then
  system_unit_dir=$(pkg-config --variable=systemdsystemunitdir systemd)
fi
check_metrics_units "$root$system_unit_dir" /usr/bin/vantorel-sensorsctl "$root"
[[ -f $root/usr/lib/sysusers.d/$metrics.conf ]] || fail "no sysusers.d file for the metrics user"
[[ -f $root/usr/lib/tmpfiles.d/$metrics.conf ]] || fail "no tmpfiles.d file for the metrics folder"
if command -v systemctl >/dev/null; then
  # What a fleet's administrator runs, offline in the tree: the timer is wanted by
  # timers.target, and the service is started by it alone.
  if systemctl --root="$root" enable "$metrics.timer" >"$work/systemctl.log" 2>&1; then
    [[ -L $root/etc/systemd/system/timers.target.wants/$metrics.timer ]] ||
      fail "systemctl enable did not make timers.target want the metrics timer"
  else
    cat "$work/systemctl.log" >&2
    fail "systemctl enable $metrics.timer failed"
  fi
  rm -rf "$root/etc/systemd"
fi

# A manual page for every page source and for every program.
for page_source in "$source"/docs/man/*.scd; do
  page=$(basename "$page_source" .scd)
  section=${page##*.}
  section=${section:0:1}
  gz=$root/usr/share/man/man$section/$page.gz
  if [[ -f $gz ]]; then
    gzip -t "$gz" || fail "$gz is not a valid gzip file"
  else
    fail "no manual page $page in the package"
  fi
done
for program in "$root"/usr/bin/*; do
  name=$(basename "$program")
  # A program's code signature lies beside it; it is data, not a program of its own.
  [[ $name == *.codesign ]] && continue
  compgen -G "$root/usr/share/man/man1/$name.1*" >/dev/null || fail "no manual page for $name"
done

# Completions for the ctl tool; bash's is asked for real answers.
bash_completion=$root/usr/share/bash-completion/completions/vantorel-sensorsctl
for file in "$bash_completion" "$root/usr/share/zsh/vendor-completions/_vantorel-sensorsctl" \
  "$root/usr/share/fish/vendor_completions.d/vantorel-sensorsctl.fish"; do
  [[ -f $file ]] || fail "no completion file ${file#"$root"}"
done
bash -n "$bash_completion" || fail "the bash completion does not parse"
# The other shells check their files where they are installed.
if command -v zsh >/dev/null; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_vantorel-sensorsctl" || fail "the zsh completion does not parse"
fi
if command -v fish >/dev/null; then
  fish -n "$root/usr/share/fish/vendor_completions.d/vantorel-sensorsctl.fish" ||
    fail "the fish completion does not parse"
fi
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
           _vantorel_sensorsctl; printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$@" |
    sort | tr '\n' ' '
}
[[ $(complete_words vantorel-sensorsctl s) == "samples sign snapshot " ]] ||
  fail "bash completes 's' to: $(complete_words vantorel-sensorsctl s)"
[[ $(complete_words vantorel-sensorsctl call "") == "app widgets " ]] ||
  fail "bash completes call's service to: $(complete_words vantorel-sensorsctl call "")"
[[ $(complete_words vantorel-sensorsctl call app Re) == "ReadActivationLock ReadSensors ReleaseVersion " ]] ||
  fail "bash completes call's method to: $(complete_words vantorel-sensorsctl call app Re)"
[[ $(complete_words vantorel-sensorsctl history --format "") == "csv jsonl " ]] ||
  fail "bash completes history's format to: $(complete_words vantorel-sensorsctl history --format "")"
[[ $(complete_words vantorel-sensorsctl history --s) == "--since --stats " ]] ||
  fail "bash completes history's '--s' to: $(complete_words vantorel-sensorsctl history --s)"
[[ $(complete_words vantorel-sensorsctl metrics --) == "--help --textfile " ]] ||
  fail "bash completes metrics' options to: $(complete_words vantorel-sensorsctl metrics --)"
[[ $(complete_words vantorel-sensorsctl --v) == "--version " ]] ||
  fail "bash completes '--v' to: $(complete_words vantorel-sensorsctl --v)"

# Both programs with a window or a panel item have a menu entry and an icon of their own.
for id in com.dostrevel.vantorel.sensors com.dostrevel.vantorel.menubar; do
  entry=$root/usr/share/applications/$id.desktop
  if [[ -f $entry ]]; then
    # The entry's own line and each of its actions' (the history window's).
    while read -r exec_line; do
      [[ -x $root/usr/bin/${exec_line%% *} ]] || fail "$id.desktop starts $exec_line, which is not in the package"
    done < <(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [[ $icon == "$id" && -f $root/usr/share/icons/hicolor/scalable/apps/$icon.svg &&
      -f $root/usr/share/icons/hicolor/48x48/apps/$icon.png ]] ||
      fail "$id.desktop names the icon '$icon', which is not in the package as $id"
    grep -qx 'Categories=System;Monitor;' "$entry" || fail "$id.desktop is not in System and Monitor"
    grep -q '^Name\[de\]=' "$entry" || fail "$id.desktop has no German name"
    if [[ $id == com.dostrevel.vantorel.sensors ]]; then
      grep -qx 'Exec=vantorel-sensors --history' "$entry" ||
        fail "$id.desktop has no action that opens the history window"
    fi
  else
    fail "no desktop entry $id.desktop"
  fi
done

# Licence, copyright and changelog.
doc=$root/usr/share/doc/vantorel-sensors
head -n1 "$doc/copyright" 2>/dev/null |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
grep -qx 'License: MIT' "$doc/copyright" 2>/dev/null || fail "the copyright file does not name MIT"
if [[ -f $doc/changelog.Debian.gz ]]; then
  first=$(gzip -dc "$doc/changelog.Debian.gz" | head -n1)
  [[ $first == "vantorel-sensors ($version) "* ]] ||
    fail "the changelog's latest entry is '$first', not version $version"
else
  fail "no changelog.Debian.gz"
fi
metainfo=$root/usr/share/metainfo/com.dostrevel.vantorel.sensors.metainfo.xml
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo: project licence is not MIT"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" ||
  fail "metainfo: metadata licence is not CC0-1.0"

# Trust: at most the build's own authority, no private key anywhere, the administrator's
# folder shipped empty.
trust=$root/usr/share/vantorel-sensors/trust
[[ -d $trust ]] || fail "no trust folder"
while IFS= read -r -d '' file; do
  [[ ${file#"$trust"/} == build-authority.pem ]] || fail "the trust folder holds ${file#"$trust"/}"
done < <(find "$trust" -mindepth 1 -print0)
if grep -rlq -- '-----BEGIN .*PRIVATE KEY-----' "$root"; then
  fail "a private key is in the package: $(grep -rl -- '-----BEGIN .*PRIVATE KEY-----' "$root" | tr '\n' ' ')"
fi
[[ -z $(find "$root" -name '*.key') ]] || fail "a .key file is in the package"
[[ -d $root/etc/vantorel-sensors/trust && -z $(ls -A "$root/etc/vantorel-sensors/trust") ]] ||
  fail "/etc/vantorel-sensors/trust is not shipped empty"
[[ -z $(find "$root/etc" -type f) ]] || fail "the package ships files in /etc"
menubar=$root/usr/bin/vantorel-sensors-menubar
if [[ -e $menubar ]]; then
  "$root/usr/bin/vantorel-sensorsctl" verify --trust "$trust" "$menubar" >"$work/verify.log" 2>&1 ||
    {
      cat "$work/verify.log" >&2
      fail "the packaged menu bar does not verify against the packaged trust folder"
    }
fi

# Installed and purged with dpkg in a root of its own: nothing of the package stays, what
# an administrator added below /etc/vantorel-sensors does. The root has no shell, so the
# maintainer scripts run outside it, where DPKG_ROOT tells them to leave the machine alone.
dpkg_root=$work/dpkg-root
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
touch "$dpkg_root/var/lib/dpkg/status" "$dpkg_root/var/lib/dpkg/available"
dpkg_in_root() { dpkg --root="$dpkg_root" --force-not-root --force-script-chrootless "$@"; }
if dpkg_in_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
  if command -v systemd-sysusers >/dev/null; then
    grep -q "^$metrics:" "$dpkg_root/etc/passwd" 2>/dev/null ||
      fail "the postinst did not make the user $metrics in the root"
  fi
  echo admin >"$dpkg_root/etc/vantorel-sensors/trust/admin.pem"
  dpkg_in_root --purge vantorel-sensors >>"$work/dpkg.log" 2>&1 ||
    fail "dpkg --purge failed: $(cat "$work/dpkg.log")"
  # What the postinst made stays, as for every package: the system user (Debian removes
  # none) and the node exporter's folder.
  left=$(cd "$dpkg_root" && find . -mindepth 1 -not -path './var/lib/dpkg*' -not -path ./var/lib \
    -not -path ./var -not -path './var/lib/prometheus*' \
    -not -regex './etc/\(passwd\|group\|shadow\|gshadow\|\.pwd\.lock\)' | sort | tr '\n' ' ')
  [[ $left == "./etc ./etc/vantorel-sensors ./etc/vantorel-sensors/trust ./etc/vantorel-sensors/trust/admin.pem " ]] ||
    fail "after purge these remain: $left"
else
  cat "$work/dpkg.log" >&2
  fail "dpkg could not install the package into a root of its own"
fi

# The maintainer scripts as dpkg runs them on a machine: installed, the socket enabled for
# every user by the administrator, removed, purged: no link, mask or state of
# deb-systemd-helper may stay. They act on the machine's own folders, so they run in a
# mount namespace where those folders are empty ones of the test's, and the packaged
# units stand where systemd looks for them.
scripts_test() {
  local etc_user=$work/ns/etc-systemd-user state=$work/ns/var-lib-systemd units=$work/ns/units
  mkdir -p "$etc_user" "$state" "$units"
  cp "$root$unit_dir"/* "$units/"
  mount --bind "$etc_user" /etc/systemd/user &&
    mount --bind "$state" /var/lib/systemd &&
    mount --bind "$units" "$unit_dir" || return 1
  local link=/etc/systemd/user/sockets.target.wants/$socket
  # What dpkg tells a maintainer script; deb-systemd-helper insists on it.
  unset DPKG_ROOT
  export DPKG_MAINTSCRIPT_PACKAGE=vantorel-sensors DPKG_MAINTSCRIPT_ARCH=$(dpkg --print-architecture)
  # The scripts find deb-systemd-helper and nothing else: the postinst's metrics part
  # would make a system user on this machine (it is checked in the dpkg root above).
  local tools=$work/ns/bin
  mkdir -p "$tools"
  ln -s "$(command -v deb-systemd-helper)" "$tools/deb-systemd-helper"
  local systemctl_program
  systemctl_program=$(command -v systemctl)
  export PATH=$tools
  DPKG_MAINTSCRIPT_NAME=postinst /bin/sh "$control/postinst" configure || { echo "postinst configure failed"; return 1; }
  [[ ! -e $link && ! -L $link ]] || { echo "installing enabled the socket for every user"; return 1; }
  "$systemctl_program" --global enable "$socket" >/dev/null 2>&1 || { echo "systemctl --global enable failed"; return 1; }
  [[ -L $link ]] || { echo "systemctl --global enable made no link"; return 1; }
  # An upgrade keeps the administrator's choice.
  DPKG_MAINTSCRIPT_NAME=postinst /bin/sh "$control/postinst" configure "$version" || { echo "postinst configure (upgrade) failed"; return 1; }
  [[ -L $link ]] || { echo "an upgrade dropped the administrator's enablement"; return 1; }
  # dpkg removes the files between the two postrm calls.
  /bin/umount "$unit_dir"
  DPKG_MAINTSCRIPT_NAME=postrm /bin/sh "$control/postrm" remove || { echo "postrm remove failed"; return 1; }
  DPKG_MAINTSCRIPT_NAME=postrm /bin/sh "$control/postrm" purge || { echo "postrm purge failed"; return 1; }
  local left
  left=$(/usr/bin/find /etc/systemd/user /var/lib/systemd -mindepth 1 | /usr/bin/sort | /usr/bin/tr '\n' ' ')
  [[ -z $left ]] || { echo "after purge these remain: $left"; return 1; }
}
if [[ $(id -u) -ne 0 ]] || ! command -v deb-systemd-helper >/dev/null || ! command -v systemctl >/dev/null ||
  ! unshare --mount true 2>/dev/null || [[ ! -d /etc/systemd/user || ! -d /var/lib/systemd || ! -d $unit_dir ]]; then
  skip "the maintainer scripts need root, unshare, deb-systemd-helper, systemctl and systemd's folders"
else
  export -f scripts_test
  if ! out=$(control=$control root=$root unit_dir=$unit_dir socket=$socket version=$version work=$work \
    unshare --mount --propagation private bash -c scripts_test 2>&1); then
    fail "maintainer scripts: $out"
  fi
fi

# ---- other prefixes, from the same build tree
install_to() {
  cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "cmake --install --prefix $1 failed"
  }
}
# A prefix systemd does not read: the units stay in the share folder, for the app to link.
opt=$work/opt/vantorel
install_to "$opt"
check_service "$opt/share/vantorel-sensors/systemd/$service" "$opt/bin/vantorel-sensors"
check_metrics_units "$opt/share/vantorel-sensors/systemd/system" "$opt/bin/vantorel-sensorsctl"
for kind in sysusers tmpfiles; do
  [[ -f $opt/share/vantorel-sensors/systemd/system/$kind.d/$metrics.conf ]] ||
    fail "no $kind.d file beside the metrics units under $opt"
done
[[ -f $opt/share/vantorel-sensors/systemd/$socket ]] || fail "no socket unit under $opt"
# A user's ~/.local: where the user's systemd reads units.
home_local=$work/home/.local
install_to "$home_local"
check_service "$home_local/share/systemd/user/$service" "$home_local/bin/vantorel-sensors"
[[ -f $home_local/share/systemd/user/$socket ]] || fail "no socket unit under $home_local"
# Staged for /usr: the unit names the program where it will be, not where it is staged.
DESTDIR=$work/stage install_to /usr
check_service "$work/stage$unit_dir/$service" /usr/bin/vantorel-sensors "$work/stage"
check_metrics_units "$work/stage$system_unit_dir" /usr/bin/vantorel-sensorsctl "$work/stage"

# Several installs from the same tree at once, each to a prefix of its own (a package
# built while the tree is also installed somewhere): each unit names its own program.
concurrent=$work/concurrent
pids=()
for i in 1 2 3 4 5 6 7 8; do
  cmake --install "$build" --prefix "$concurrent/$i" >"$work/install-$i.log" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  n=$((i + 1))
  wait "${pids[i]}" ||
    fail "cmake --install --prefix $concurrent/$n failed: $(cat "$work/install-$n.log")"
done
for i in 1 2 3 4 5 6 7 8; do
  check_service "$concurrent/$i/share/vantorel-sensors/systemd/$service" \
    "$concurrent/$i/bin/vantorel-sensors"
  check_metrics_units "$concurrent/$i/share/vantorel-sensors/systemd/system" \
    "$concurrent/$i/bin/vantorel-sensorsctl"
done

if ((failures > 0)); then
  echo "package_test: $failures failed" >&2
  exit 1
fi
echo "package_test: all checks passed"
