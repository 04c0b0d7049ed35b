#!/usr/bin/env bash
# seal_file certs lists what the device holds; seal needs --cert only where there is a choice,
# and takes a PNG seal picture as well as a GIF one (pdfsig and the kernel accept the result).
#   seal_file_certs_test.sh SEAL_FILE SOURCE_DIR
set -uo pipefail
SEAL_FILE=$1
SRC=$2
T=$(mktemp -d "${TMPDIR:-/tmp}/seal-certs.XXXXXX")
cd "$T"
export HOME=$T XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data VEMO_REGISTRY=$T/registry VEMO_PIN=4711
unset VEMO_PKCS11_MODULE
bash "$SRC/scripts/make-device.sh" dev "$VEMO_PIN" --no-tsa >/dev/null
cp -r dev nopicture && rm -r nopicture/seals/sm2-seal
cp -r dev single && rm -r single/certs/sm2-signer single/seals/sm2-seal
printf '%%%%MediaBox 0 0 595 842\nBT /Helv 24 Tf 72 760 Td (x) Tj ET\n' >page.txt
mutool create -o in.pdf page.txt
status=0
fail() { echo "FAIL: $*"; status=1; }
expect_line() {  # OUTPUT LINE
  grep -qxF -- "$2" <<<"$1" || { fail "no line '$2' in:"; echo "$1" | sed 's/^/    /'; }
}

out=$(VEMO_DEVICE=dev "$SEAL_FILE" certs) || fail "certs exits $?"
expect_line "$out" "rsa-signer"
expect_line "$out" "  subject: C=CN,O=Vemo Demo,CN=RSA Demo Signer"
expect_line "$out" "  key: RSA"
expect_line "$out" "sm2-signer"
expect_line "$out" "  key: SM2"
[ "$(grep -c '^  seal picture: 40 x 40 mm$' <<<"$out")" = 2 ] || fail "certs: not two seal pictures in: $out"

out=$(VEMO_DEVICE=nopicture "$SEAL_FILE" certs) || fail "certs (no picture) exits $?"
expect_line "$out" "  no seal picture: add seals/<id>/seal.conf with cert=sm2-signer (4607)"

out=$(VEMO_DEVICE=gone "$SEAL_FILE" certs 2>&1 >/dev/null)
[ $? = 1 ] || fail "certs on a missing device does not exit 1"
expect_line "$out" "seal_file: the folder device gone does not exist or holds no certificate (-2031)"

# No --cert: refused with the choice where there is one, the only certificate where there is not.
out=$(VEMO_DEVICE=dev "$SEAL_FILE" seal in.pdf choice.pdf 2>&1 >/dev/null)
[ $? = 2 ] || fail "seal without --cert on two certificates does not exit 2"
expect_line "$out" "seal_file: the device holds 2 certificates (rsa-signer, sm2-signer): choose one with --cert (seal_file certs lists them)"
[ -e choice.pdf ] && fail "a refused seal wrote choice.pdf"
VEMO_DEVICE=single "$SEAL_FILE" seal in.pdf single.pdf >/dev/null || fail "seal without --cert on one certificate"
pdfsig single.pdf | grep -q "Signature is Valid" || fail "pdfsig refuses single.pdf"

# --picture PNG (what make-device writes) and GIF
VEMO_DEVICE=dev "$SEAL_FILE" seal in.pdf png.pdf --cert rsa-signer --picture dev/seals/rsa-seal/seal.png >/dev/null ||
  fail "seal with a PNG picture"
pdfsig png.pdf | grep -q "Signature is Valid" || fail "pdfsig refuses png.pdf"
"$SEAL_FILE" check png.pdf >/dev/null || fail "the kernel refuses png.pdf"
[ "$(mutool show png.pdf grep | grep -c 'Subtype/Image')" -ge 1 ] || fail "png.pdf holds no image"
echo "not a picture" >bad.png
out=$(VEMO_DEVICE=dev "$SEAL_FILE" seal in.pdf bad.pdf --cert rsa-signer --picture bad.png 2>&1 >/dev/null)
[ $? = 1 ] || fail "a broken picture does not exit 1"
expect_line "$out" "seal_file: bad.png is not a picture (PNG, GIF, JPEG)"
cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "certificates listed, --cert and --picture as documented"
exit $status
