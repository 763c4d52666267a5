#!/usr/bin/env bash
# Makes a SoftHSM2 token for tests that run with SOFTHSM2_CONF=$1/softhsm2.conf.
#   make_token.sh FOLDER LABEL [NAME KEY CERT ID]...
# The token LABEL gets user PIN 1234 and, for each NAME, the key pair of the
# PKCS#8 file KEY (private and public objects; "-" for none) and the PEM
# certificate CERT, both with the hexadecimal CKA_ID ID and the label NAME.
# Certificates are public objects; keys are private ones. More tokens may be
# added to the same FOLDER before a process loads the module.
set -euo pipefail
dir=$1
label=$2
shift 2
module=${SOFTHSM2_MODULE:-/usr/lib/softhsm/libsofthsm2.so}
mkdir -p "$dir/tokens"
if [ ! -f "$dir/softhsm2.conf" ]; then
  cat >"$dir/softhsm2.conf" <<CONF
directories.tokendir = $dir/tokens
objectstore.backend = file
log.level = ERROR
slots.removable = false
CONF
fi
export SOFTHSM2_CONF=$dir/softhsm2.conf

softhsm2-util --init-token --free --label "$label" --pin 1234 --so-pin 87654321 >/dev/null
while [ $# -ge 4 ]; do
  name=$1 key=$2 cert=$3 id=$4
  shift 4
  if [ "$key" != - ]; then
    softhsm2-util --import "$key" --token "$label" --label "$name" --id "$id" --pin 1234 >/dev/null
  fi
  openssl x509 -in "$cert" -outform der -out "$dir/$name.der"
  pkcs11-tool --module "$module" --token-label "$label" --login --pin 1234 \
    --write-object "$dir/$name.der" --type cert --id "$id" --label "$name" >/dev/null 2>&1
done
