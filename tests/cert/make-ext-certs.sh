#!/bin/bash
# Certificates with evidence extensions, made by openssl alone.
# make-ext-certs.sh DIR LOGO.png EVIDENCE.b64 PRIVATE-OID
# Writes into DIR: ca.pem and, each with its key, plain.pem (no extension), private.pem (the
# evidence text as a UTF8String in the private extension), logo.pem (an RFC 3709 logotype
# extension: the PNG as a data: URI subject logo, its SHA-256 as the hash of an other logo),
# both.pem (both extensions), short.pem (a one-byte private extension), sm2.pem (a self-signed
# SM2 certificate with the logotype); and logo.der, the extension value.
set -euo pipefail
dir=$1 logo=$2 evidence=$3 oid=$4
test -s "$logo" && test -s "$evidence"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj "/C=CN/O=Evidence CA/CN=Evidence Root" 2>/dev/null
hash=$(openssl dgst -sha256 -hex "$logo" | sed 's/.*= //')
b64=$(base64 -w0 "$logo")
cat > logo.cnf <<CNF
asn1=SEQUENCE:logotype
[logotype]
subject=EXPLICIT:2,IMPLICIT:0,SEQUENCE:logodata
others=EXPLICIT:3,SEQUENCE:otherlist
[otherlist]
o1=SEQUENCE:other
[other]
type=OID:1.3.6.1.5.5.7.20.1
info=IMPLICIT:0,SEQUENCE:logodata
[logodata]
image=SEQUENCE:images
[images]
i1=SEQUENCE:image
[image]
details=SEQUENCE:details
[details]
mediaType=IA5STRING:image/png
hashes=SEQUENCE:hashes
uris=SEQUENCE:uris
[hashes]
h1=SEQUENCE:hash
[hash]
alg=SEQUENCE:alg
value=FORMAT:HEX,OCTETSTRING:$hash
[alg]
oid=OID:sha256
[uris]
u1=IA5STRING:https://example.invalid/logo.png
u2=IA5STRING:data:image/png;base64,$b64
CNF
openssl asn1parse -genconf logo.cnf -out logo.der -noout
logo_hex=$(od -An -v -tx1 logo.der | tr -d ' \n')
{
  echo "[plain]"
  echo "basicConstraints=CA:FALSE"
  echo "[private]"
  echo "$oid=ASN1:UTF8String:$(cat "$evidence")"
  echo "[logo]"
  echo "1.3.6.1.5.5.7.1.12=DER:$logo_hex"
  echo "[both]"
  echo "$oid=ASN1:UTF8String:$(cat "$evidence")"
  echo "1.3.6.1.5.5.7.1.12=DER:$logo_hex"
  echo "[short]"
  echo "$oid=ASN1:UTF8String:x"
  echo "1.3.6.1.5.5.7.1.12=DER:$logo_hex"
} > ext.cnf
make_cert() {  # name section keyspec
  openssl req -new -newkey "$3" -nodes -keyout "$1.key" -out "$1.csr" -subj "/C=CN/ST=Beijing/O=Evidence Test/CN=$1 signer" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 8)" -days 365 \
    -extfile ext.cnf -extensions "$2" -out "$1.pem" 2>/dev/null
}
for name in plain private logo both short; do make_cert "$name" "$name" rsa:2048; done
openssl genpkey -algorithm SM2 -out sm2.key 2>/dev/null
openssl req -x509 -new -key sm2.key -sm3 -sigopt distid:1234567812345678 -subj "/C=CN/O=Evidence Test/CN=sm2 signer" \
  -days 365 -set_serial 0x1234 -config ext.cnf -extensions logo -out sm2.pem 2>/dev/null
echo ok
