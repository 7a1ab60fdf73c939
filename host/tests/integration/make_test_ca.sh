#!/bin/sh
# Makes a throw-away certificate authority and server certificates in DIR:
#   ca.pem                 root of the test authority
#   server.pem/.key        issued by it for localhost and 127.0.0.1
#   other.pem/.key         issued by it for other.example only
#   selfsigned.pem/.key    self-signed for localhost and 127.0.0.1
# Keys are P-256; everything is valid for two days.
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout ca.key -out ca.pem -days 2 -subj "/CN=Vorn Test Root" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
issue() {
  name=$1 san=$2
  openssl req $ec -keyout "$name.key" -out "$name.csr" -subj "/CN=$name" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" -days 2 \
    -extfile "$name.ext" 2>/dev/null
}
issue server "DNS:localhost,IP:127.0.0.1"
issue other "DNS:other.example"
openssl req -x509 $ec -keyout selfsigned.key -out selfsigned.pem -days 2 -subj "/CN=localhost" \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null
