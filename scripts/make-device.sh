#!/usr/bin/env bash
# Makes a soft certificate device in a folder with the openssl command line:
#   a demo RSA CA and a demo SM2 CA (their roots in ca.pem),
#   an RSA-2048 signer "rsa-signer" and an SM2 signer "sm2-signer" (SM2 signatures with the
#   ID 1234567812345678), keys as PKCS#8 encrypted under the device PIN,
#   one seal picture per signer (PNG, red ring, transparent outside),
#   a demo time-stamp authority (extendedKeyUsage critical timeStamping) whose key is
#   encrypted under the PIN as well.
#
# usage: make-device.sh FOLDER PIN [--expired] [--no-tsa] [--selected ID] [--seal-mode N]
#   --expired   the signer certificates' validity lies in the past (2001-2002)
#   --no-tsa    no time-stamp authority
# The PIN is read from the argument only to encrypt the keys; it is written nowhere.
set -euo pipefail

USAGE="usage: ${0##*/} FOLDER PIN [--expired] [--no-tsa] [--selected ID] [--seal-mode N]"
if [ "${1:-}" = --help ] || [ "${1:-}" = -h ]; then
  cat <<HELP
$USAGE
Makes a soft certificate device in FOLDER: demo RSA and SM2 CAs, the signers rsa-signer and
sm2-signer with keys encrypted under PIN (4 characters or more), a seal picture each, and a
time-stamp authority.
  --expired        the signers' certificates have expired
  --no-tsa         no time-stamp authority
  --selected ID    the certificate the device selects (default rsa-signer)
  --seal-mode N    the device's seal mode (default 1)
Exit status: 0 done, 2 bad usage, another when openssl or python3 failed.
HELP
  exit 0
fi
if [ $# -lt 2 ]; then
  echo "$USAGE" >&2
  exit 2
fi
DIR=$1
PIN=$2
shift 2
EXPIRED=0
TSA=1
SELECTED=rsa-signer
SEALMODE=1
while [ $# -gt 0 ]; do
  case "$1" in
    --expired) EXPIRED=1 ;;
    --no-tsa) TSA=0 ;;
    --selected) SELECTED=$2; shift ;;
    --seal-mode) SEALMODE=$2; shift ;;
    *) echo "make-device: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ ${#PIN} -lt 4 ]; then
  echo "make-device: the PIN must have at least 4 characters" >&2
  exit 2
fi

umask 077
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export MAKEDEV_PIN=$PIN   # handed to openssl through env:, never on a command line
ID=1234567812345678

# A minimal CA configuration: 'openssl ca' lets us set the start and end dates.
mkca() { # name
  local d=$WORK/$1
  mkdir -p "$d/new"
  : > "$d/index.txt"
  cat > "$d/ca.cnf" <<CNF
[ ca ]
default_ca = demo
[ demo ]
dir = $d
database = $d/index.txt
new_certs_dir = $d/new
certificate = $d/ca.pem
private_key = $d/ca.key
default_md = default
policy = any
unique_subject = no
copy_extensions = none
rand_serial = yes
[ any ]
commonName = supplied
organizationName = optional
countryName = optional
[ signer ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
1.2.156.112599.1.1 = ASN1:UTF8String:vemo-demo-signer
[ tsa ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
}

# Demo RSA CA
mkca rsaca
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/rsaca/ca.key" -sha256 -days 7300 \
  -subj "/C=CN/O=Vemo Demo/CN=Vemo Demo RSA CA" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$WORK/rsaca/ca.pem" 2>/dev/null
# Demo SM2 CA (self-signed with SM3 and the SM2 ID)
mkca sm2ca
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out "$WORK/sm2ca/ca.key"
openssl req -new -x509 -key "$WORK/sm2ca/ca.key" -sm3 -sigopt distid:$ID -days 7300 \
  -subj "/C=CN/O=Vemo Demo/CN=Vemo Demo SM2 CA" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$WORK/sm2ca/ca.pem"
cat "$WORK/rsaca/ca.pem" "$WORK/sm2ca/ca.pem" > "$DIR/ca.pem"

if [ $EXPIRED = 1 ]; then
  DATES=(-startdate 20010101000000Z -enddate 20020101000000Z)
else
  DATES=(-days 1825)
fi

encrypt_key() { # in out
  openssl pkcs8 -topk8 -in "$1" -v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 100000 \
    -passout env:MAKEDEV_PIN -out "$2"
}

# RSA signer
mkdir -p "$DIR/certs/rsa-signer"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$WORK/rsa.key" 2>/dev/null
openssl req -new -key "$WORK/rsa.key" -sha256 -subj "/C=CN/O=Vemo Demo/CN=RSA Demo Signer" -out "$WORK/rsa.csr"
openssl ca -batch -notext -config "$WORK/rsaca/ca.cnf" -extensions signer -md sha256 "${DATES[@]}" \
  -in "$WORK/rsa.csr" -out "$DIR/certs/rsa-signer/cert.pem" 2>/dev/null
encrypt_key "$WORK/rsa.key" "$DIR/certs/rsa-signer/key.p8"

# SM2 signer
mkdir -p "$DIR/certs/sm2-signer"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 -out "$WORK/sm2.key"
openssl req -new -key "$WORK/sm2.key" -sm3 -sigopt distid:$ID \
  -subj "/C=CN/O=Vemo Demo/CN=SM2 Demo Signer" -out "$WORK/sm2.csr"
# 'openssl ca' of OpenSSL 3.0 does not sign SM2 with the ID; 'openssl x509 -req' does.
if [ $EXPIRED = 1 ]; then SM2DAYS=-1; else SM2DAYS=1825; fi
printf 'basicConstraints=critical,CA:false\nkeyUsage=critical,digitalSignature,nonRepudiation\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n1.2.156.112599.1.1=ASN1:UTF8String:vemo-demo-signer\n' > "$WORK/sm2.ext"
openssl x509 -req -in "$WORK/sm2.csr" -CA "$WORK/sm2ca/ca.pem" -CAkey "$WORK/sm2ca/ca.key" -CAcreateserial \
  -days $SM2DAYS -sm3 -sigopt distid:$ID -vfyopt distid:$ID -extfile "$WORK/sm2.ext" \
  -out "$DIR/certs/sm2-signer/cert.pem" 2>/dev/null
encrypt_key "$WORK/sm2.key" "$DIR/certs/sm2-signer/key.p8"

# Time-stamp authority (RSA, issued by the RSA CA)
if [ $TSA = 1 ]; then
  mkdir -p "$DIR/tsa"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$WORK/tsa.key" 2>/dev/null
  openssl req -new -key "$WORK/tsa.key" -sha256 -subj "/C=CN/O=Vemo Demo/CN=Vemo Demo TSA" -out "$WORK/tsa.csr"
  openssl ca -batch -notext -config "$WORK/rsaca/ca.cnf" -extensions tsa -md sha256 -days 1825 \
    -in "$WORK/tsa.csr" -out "$DIR/tsa/cert.pem" 2>/dev/null
  encrypt_key "$WORK/tsa.key" "$DIR/tsa/key.p8"
  printf 'policy=1.2.156.112599.2.1\n' > "$DIR/tsa/tsa.conf"
fi

# Seal pictures: a red ring with a star-less centre, transparent outside (PNG written by python3).
mkseal() { # id cert name type
  mkdir -p "$DIR/seals/$1"
  python3 - "$DIR/seals/$1/seal.png" <<'PY'
import struct, sys, zlib
w = h = 160
rows = []
for y in range(h):
    row = bytearray(b"\0")
    for x in range(w):
        dx, dy = x - w / 2 + 0.5, y - h / 2 + 0.5
        r2 = dx * dx + dy * dy
        inside = (70 * 70 >= r2 >= 60 * 60) or r2 <= 12 * 12
        row += bytes((220, 20, 30, 255)) if inside else bytes((0, 0, 0, 0))
    rows.append(bytes(row))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
  printf 'name=%s\ntype=%s\ncert=%s\nwidth-mm=40\nheight-mm=40\n' "$3" "$4" "$2" > "$DIR/seals/$1/seal.conf"
}
mkseal rsa-seal rsa-signer "RSA Demo Seal" 1
mkseal sm2-seal sm2-signer "SM2 Demo Seal" 1

cat > "$DIR/device.conf" <<CONF
# Soft certificate device (see platform/cryptane/README.md)
selected=$SELECTED
seal-mode=$SEALMODE
pin-retries=6
CONF
mkdir -p "$DIR/state"
echo "make-device: device ready in $DIR"
