#!/usr/bin/env bash
# Installs the build into a temporary prefix, stripped as a package would be, and builds
# its Debian package; checks in both that the installed indicator's signature matches the
# installed file and verifies against the installed anchor, that the anchor is the only
# file of the trust folder, and that no signing key went along.
#
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" --strip >"$prefix.log" 2>&1 || {
  cat "$prefix.log" >&2
  rm -f "$prefix.log"
  fail "cmake --install failed"
}
rm -f "$prefix.log"

# check ROOT BINDIR SHAREDIR WHAT
check() {
  local root=$1 what=$4
  local indicator=$2/vantorel-sensors-menubar
  local trust=$3/vantorel-sensors/trust
  [[ -x $indicator ]] || fail "$what: no indicator"
  file "$indicator" | grep -q ', stripped' || fail "$what: the indicator was not stripped"

  local anchors
  anchors=$(ls -A "$trust")
  [[ $anchors == build-authority.pem ]] || fail "$what: the trust folder holds: $anchors"
  cmp -s "$trust/build-authority.pem" "$build/share/vantorel-sensors/trust/build-authority.pem" ||
    fail "$what: the anchor is not the build's authority"

  local out
  out=$("$build/bin/vantorel-sensorsctl" verify "$indicator" --trust "$trust") ||
    fail "$what: the indicator does not verify: $out"
  grep -q '^identifier: com.dostrevel.vantorel.menubar$' <<<"$out" || fail "$what: wrong identifier: $out"
  grep -q '^anchored: yes' <<<"$out" || fail "$what: not anchored: $out"
  grep -q 'widgets: yes$' <<<"$out" || fail "$what: not admitted on the widgets socket: $out"

  [[ ! -e $2/vantorel-sensorsctl.codesign ]] || fail "$what: the ctl tool was signed"
  # Keys are PEM text; programs and modules are skipped (libcrypto names the markers).
  if grep -rlIq 'PRIVATE KEY' "$root"; then
    fail "$what: a private key went along: $(grep -rlI 'PRIVATE KEY' "$root")"
  fi
}

check "$prefix" "$prefix/bin" "$prefix/share" "cmake --install"

# The package, built outside the build folder so that nothing else there is touched.
mkdir "$prefix/package" "$prefix/unpacked"
(cd "$prefix/package" && cpack -G DEB -B "$prefix/package" --config "$build/CPackConfig.cmake" >log 2>&1) || {
  cat "$prefix/package/log" >&2
  fail "cpack failed"
}
deb=$(ls "$prefix"/package/*.deb)
dpkg-deb -x "$deb" "$prefix/unpacked"
bindir=$(dirname "$(find "$prefix/unpacked" -name vantorel-sensors-menubar -type f)")
check "$prefix/unpacked" "$bindir" "$(dirname "$bindir")/share" "the package"
echo "install test: the installed and the packaged indicator verify against their one anchor"
