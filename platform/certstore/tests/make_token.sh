#!/usr/bin/env bash
# Makes SoftHSM2 tokens in folder $1 from the certificates that
# make_fixtures.sh made in folder $2, for tests that run with
# SOFTHSM2_CONF=$1/softhsm2.conf:
#   "VEKT A3"        user PIN 1234: ecnpj's key pair and certificate (id 0102)
#                    and ecpf's certificate alone (id 0909, no key)
# Certificates are public objects; keys are private ones.
set -euo pipefail
dir=$1
fixtures=$2
module=${SOFTHSM2_MODULE:-/usr/lib/softhsm/libsofthsm2.so}
mkdir -p "$dir/tokens"
cat >"$dir/softhsm2.conf" <<CONF
directories.tokendir = $dir/tokens
objectstore.backend = file
log.level = ERROR
slots.removable = false
CONF
export SOFTHSM2_CONF=$dir/softhsm2.conf

# token LABEL: a new token with user PIN 1234
token() {
  softhsm2-util --init-token --free --label "$1" --pin 1234 --so-pin 87654321 >/dev/null
}
# keypair TOKEN NAME ID: the fixture's PKCS#8 key, private and public halves
keypair() {
  softhsm2-util --import "$fixtures/$2.key" --token "$1" --label "$2" --id "$3" \
    --pin 1234 >/dev/null
}
# cert TOKEN NAME ID: the fixture's certificate
cert() {
  openssl x509 -in "$fixtures/$2.pem" -outform der -out "$dir/$2.der"
  pkcs11-tool --module "$module" --token-label "$1" --login --pin 1234 \
    --write-object "$dir/$2.der" --type cert --id "$3" --label "$2" >/dev/null 2>&1
}

token "VEKT A3"
keypair "VEKT A3" ecnpj 0102
cert "VEKT A3" ecnpj 0102
cert "VEKT A3" ecpf 0909
