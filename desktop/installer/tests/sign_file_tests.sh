#!/usr/bin/env bash
# The signing script against real certificate files made for the test: one without a password,
# one with, a wrong password, none at all with and without signing required. Each case signs a
# fresh copy of a Windows program and checks what is left at its path.
# Usage: sign_file_tests.sh SIGN_SCRIPT WINDOWS_PROGRAM
set -uo pipefail
script=$1 program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 2 -subj "/CN=Playtally signing test" 2>/dev/null || { echo "openssl failed"; exit 1; }
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/open.pfx" \
  -passout pass: || exit 1
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/locked.pfx" \
  -passout pass:correct-horse || exit 1

# What a case leaves at the file's path: signed, unsigned (the program as it was) or removed.
outcome() {
  if [ ! -e "$1" ]; then echo removed
  elif osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >/dev/null 2>&1; then echo signed
  elif cmp -s "$1" "$program"; then echo unsigned
  else echo changed
  fi
}

failures=0
# name | certificate | password | required | exit status | what is left
while IFS='|' read -r name pfx password required status left; do
  file="$work/$name.exe"
  cp "$program" "$file"
  env -u PLAYTALLY_SIGN_PFX -u PLAYTALLY_SIGN_PASSWORD -u PLAYTALLY_SIGN_TIMESTAMP_URL \
    ${pfx:+PLAYTALLY_SIGN_PFX="$work/$pfx"} ${password:+PLAYTALLY_SIGN_PASSWORD="$password"} \
    PLAYTALLY_SIGN_REQUIRED="$required" bash "$script" "$file" "Playtally" >"$work/out" 2>&1
  got_status=$? got_left=$(outcome "$file")
  if [ "$got_status" != "$status" ] || [ "$got_left" != "$left" ] || [ -e "$file.signed" ]; then
    echo "FAIL $name: exit $got_status (want $status), $got_left (want $left)"
    sed 's/^/    /' "$work/out"
    failures=$((failures + 1))
  elif grep -q "correct-horse\|wrong-horse" "$work/out"; then
    echo "FAIL $name: the password was printed"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done <<'CASES'
certificate_without_password_signs|open.pfx||0|0|signed
certificate_with_its_password_signs|locked.pfx|correct-horse|0|0|signed
wrong_password_fails_and_removes_the_file|locked.pfx|wrong-horse|0|1|removed
missing_password_fails_and_removes_the_file|locked.pfx||0|1|removed
no_certificate_file_fails_and_removes_the_file|absent.pfx||0|1|removed
no_certificate_leaves_the_file_unsigned|||0|0|unsigned
no_certificate_when_required_fails_and_removes_the_file|||1|1|removed
required_and_given_signs|open.pfx||1|0|signed
CASES
exit $((failures > 0))
