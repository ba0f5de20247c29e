#!/usr/bin/env bash
# Signs one Windows program file in place (Authenticode, SHA-256, with osslsigncode) when the
# environment gives a certificate; the build calls it for the program, the uninstaller and the
# setup. A file that Windows cannot trace to a publisher meets SmartScreen's warning and Smart
# App Control's block, so a release is signed; a build without a certificate says so and goes on.
#   PLAYTALLY_SIGN_PFX            the certificate with its private key, a PKCS#12 (.pfx) file
#   PLAYTALLY_SIGN_PASSWORD       its password: handed to osslsigncode on a pipe, never on a
#                                 command line, and never printed
#   PLAYTALLY_SIGN_TIMESTAMP_URL  optional, an RFC 3161 time-stamping service: the signature then
#                                 stays valid after the certificate expires
# Usage: sign-file.sh FILE DESCRIPTION   (DESCRIPTION: what Windows shows as the program's name)
set -euo pipefail
file=$1 description=$2
if [ -z "${PLAYTALLY_SIGN_PFX:-}" ]; then
  echo "$description: not signed, no certificate given (PLAYTALLY_SIGN_PFX and PLAYTALLY_SIGN_PASSWORD)"
  exit 0
fi
[ -f "$PLAYTALLY_SIGN_PFX" ] || { echo "$description: PLAYTALLY_SIGN_PFX names no file" >&2; exit 1; }
timestamp=()
[ -z "${PLAYTALLY_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$PLAYTALLY_SIGN_TIMESTAMP_URL")
signed=$file.signed
rm -f "$signed"
# The password reaches osslsigncode through a pipe it reads as a file (older osslsigncode reads
# no password on its standard input).
osslsigncode sign -pkcs12 "$PLAYTALLY_SIGN_PFX" -readpass <(printf '%s' "${PLAYTALLY_SIGN_PASSWORD:-}") \
  -h sha256 -n "$description" "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null ||
  { rm -f "$signed"; echo "$description: signing failed" >&2; exit 1; }
mv "$signed" "$file"
echo "$description: signed"
