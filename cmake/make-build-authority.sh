#!/usr/bin/env bash
# Makes the build tree's own signing authority: a root certificate and a code-signing
# leaf issued by it, carrying the marker extension 1.2.840.113635.100.6.1.9 that the
# agent requires of the product family's clients. Run once per build tree by
# cmake/BuildAuthority.cmake; the private keys never leave OUTDIR.
#
# Usage: make-build-authority.sh OUTDIR NAME
# Writes OUTDIR/ca.pem, ca.key, leaf.pem, leaf.key (keys mode 0600, folder mode 0700).
set -euo pipefail
[[ $# -eq 2 ]] || {
  echo "usage: $0 OUTDIR NAME" >&2
  exit 2
}
out=$1
name=$2
umask 077
mkdir -p "$out"
chmod 0700 "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/extensions.cnf" <<'CNF'
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always

[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
1.2.840.113635.100.6.1.9 = ASN1:NULL
CNF

# Written under temporary names and moved into place last, so an interrupted run
# leaves no half authority that a later configure would take as complete.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/ca.key" 2>/dev/null
openssl req -new -key "$work/ca.key" -subj "/CN=$name Root" -out "$work/ca.csr"
openssl x509 -req -in "$work/ca.csr" -signkey "$work/ca.key" \
  -set_serial "0x$(openssl rand -hex 16)" -days 3650 -sha256 \
  -extfile "$work/extensions.cnf" -extensions authority -out "$work/ca.pem" 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/leaf.key" 2>/dev/null
openssl req -new -key "$work/leaf.key" -subj "/CN=$name Code Signing" -out "$work/leaf.csr"
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -set_serial "0x$(openssl rand -hex 16)" -days 3650 -sha256 \
  -extfile "$work/extensions.cnf" -extensions leaf -out "$work/leaf.pem" 2>/dev/null
chmod 0600 "$work/ca.key" "$work/leaf.key"
chmod 0644 "$work/ca.pem" "$work/leaf.pem"
mv "$work/ca.key" "$work/leaf.key" "$work/leaf.pem" "$out/"
mv "$work/ca.pem" "$out/"
