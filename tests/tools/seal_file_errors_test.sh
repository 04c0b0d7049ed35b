#!/usr/bin/env bash
# seal_file says what went wrong in words, with the code in brackets, and ends with status 1:
# one row per failure a user meets (device causes, files that cannot be sealed or checked).
#   seal_file_errors_test.sh SEAL_FILE SOURCE_DIR
set -uo pipefail
SEAL_FILE=$1
SRC=$2
T=$(mktemp -d "${TMPDIR:-/tmp}/seal-errors.XXXXXX")
cd "$T"
export HOME=$T XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data VEMO_REGISTRY=$T/registry
unset VEMO_PKCS11_MODULE
bash "$SRC/scripts/make-device.sh" dev 4711 --no-tsa >/dev/null
cp -r dev locked
cp -r dev nopicture && rm -r nopicture/seals/sm2-seal
for i in 1 2 3 4 5 6; do
  VEMO_DEVICE=locked VEMO_PIN=0000 "$SEAL_FILE" seal x.pdf y.pdf --cert rsa-signer >/dev/null 2>&1
done
printf '%%%%MediaBox 0 0 595 842\nBT /Helv 24 Tf 72 760 Td (x) Tj ET\n' >page.txt
mutool create -o in.pdf page.txt
echo "not a PDF at all" >text.pdf

status=0
# case | environment | arguments | words expected on stderr
while IFS='|' read -r name envs args words; do
  [ -z "$name" ] && continue
  out=$(env -u VEMO_DEVICE $envs "$SEAL_FILE" $args 2>&1 >/dev/null)
  rc=$?
  if [ $rc -ne 1 ]; then echo "FAIL: $name: exit status $rc, not 1"; status=1; fi
  if ! grep -qxF -- "$words" <<<"$out"; then
    echo "FAIL: $name: no line '$words' in:"; echo "$out" | sed 's/^/    /'; status=1
  fi
done <<'ROWS'
wrong PIN|VEMO_DEVICE=dev VEMO_PIN=0000|seal in.pdf o.pdf --cert rsa-signer|seal_file: the folder device dev: wrong PIN (5 tries left before it locks) (4603)
locked|VEMO_DEVICE=locked VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|seal_file: the folder device locked: the PIN is locked (the device must be made again) (4604)
unknown certificate|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert nobody|seal_file: no certificate "nobody" on the folder device dev (4607)
device folder gone|VEMO_DEVICE=gone VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|seal_file: the folder device gone does not exist or holds no certificate (-2031)
no device|VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|seal_file: no certificate device is set up (no $VEMO_PKCS11_MODULE or $VEMO_DEVICE, and neither Pkcs11Module nor DevicePath in the registry) (-2031)
not a PDF|VEMO_DEVICE=dev VEMO_PIN=4711|seal text.pdf o.pdf --cert rsa-signer|seal_file: text.pdf is not a PDF, or is damaged beyond repair (-2045)
missing file|VEMO_DEVICE=dev VEMO_PIN=4711|seal absent.pdf o.pdf --cert rsa-signer|seal_file: cannot open absent.pdf (-2006)
no seal picture|VEMO_DEVICE=nopicture VEMO_PIN=4711|seal in.pdf o.pdf --cert sm2-signer|seal_file: message: 错误: 图片获取失败！
no seal picture, code|VEMO_DEVICE=nopicture VEMO_PIN=4711|seal in.pdf o.pdf --cert sm2-signer|seal_file: no seal picture for the certificate: add seals/<id>/seal.conf to the device, or give --picture (-2004)
check missing file||check absent.pdf|seal_file: cannot open absent.pdf (-2006)
check not a PDF||check text.pdf|seal_file: text.pdf is not a PDF, or is damaged beyond repair (-2045)
check unsigned file||check in.pdf|seal_file: in.pdf does not contain any signatures (-2010)
ROWS
[ -e o.pdf ] && { echo "FAIL: a refused run left o.pdf behind"; status=1; }
cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "every failure is told in words with its code"
exit $status
