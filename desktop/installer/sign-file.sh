#!/usr/bin/env bash
# Signs one Windows program file in place (Authenticode, SHA-256, with osslsigncode) when the
# environment gives a certificate; the build calls it for the program, the uninstaller and the
# setup. A file that Windows cannot trace to a publisher meets SmartScreen's warning and Smart
# App Control's block, so a release is signed; a build without a certificate says so and goes on,
# unless signing is required. A file that should have been signed and is not is removed, so that
# no unsigned program or setup is left where the signed one belongs.
#   PLAYTALLY_SIGN_PFX            the certificate with its private key, a PKCS#12 (.pfx) file
#   PLAYTALLY_SIGN_PASSWORD       its password, empty or unset for a file without one: handed to
#                                 osslsigncode on a pipe, never on a command line, never printed
#   PLAYTALLY_SIGN_REQUIRED       1: no certificate is an error (the build's
#                                 PLAYTALLY_REQUIRE_SIGNATURE option sets it)
#   PLAYTALLY_SIGN_TIMESTAMP_URL  optional, an RFC 3161 time-stamping service: the signature then
#                                 stays valid after the certificate expires
# Usage: sign-file.sh FILE DESCRIPTION   (DESCRIPTION: what Windows shows as the program's name)
set -euo pipefail
file=$1 description=$2
signed=$file.signed

fail() {
  rm -f "$file" "$signed"
  echo "$description: $1; the unsigned file is removed" >&2
  exit 1
}

if [ -z "${PLAYTALLY_SIGN_PFX:-}" ]; then
  [ "${PLAYTALLY_SIGN_REQUIRED:-0}" != 1 ] ||
    fail "not signed, and signing is required: no certificate given (PLAYTALLY_SIGN_PFX)"
  echo "$description: not signed, no certificate given (PLAYTALLY_SIGN_PFX and PLAYTALLY_SIGN_PASSWORD)"
  exit 0
fi
[ -f "$PLAYTALLY_SIGN_PFX" ] || fail "PLAYTALLY_SIGN_PFX names no file"
timestamp=()
[ -z "${PLAYTALLY_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$PLAYTALLY_SIGN_TIMESTAMP_URL")
rm -f "$signed"
sign() {
  osslsigncode sign -pkcs12 "$PLAYTALLY_SIGN_PFX" "$@" -h sha256 -n "$description" \
    "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null
}
# The password reaches osslsigncode through a pipe it reads as a file (older osslsigncode reads
# no password on its standard input). An empty one is not handed over at all: osslsigncode fails
# to read an empty password file, and opens a certificate file without a password by itself.
if [ -n "${PLAYTALLY_SIGN_PASSWORD:-}" ]; then
  sign -readpass <(printf '%s' "$PLAYTALLY_SIGN_PASSWORD") || fail "signing failed"
else
  sign || fail "signing failed"
fi
mv "$signed" "$file"
echo "$description: signed"
