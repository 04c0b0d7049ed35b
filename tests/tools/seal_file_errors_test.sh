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
# A document certified with no changes allowed (DocMDP P=1): its certifying signature is all the
# sealing looks at, so its value may stay zeros.
python3 - <<'PY'
objs = [
    b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /Perms << /DocMDP 5 0 R >> >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Annots [4 0 R] >>",
    b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (cert) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 5 0 R >>",
    b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 0 0 0] "
    b"/Contents <" + b"0" * 64 + b"> /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
    b"/TransformParams << /Type /TransformParams /P 1 /V /1.2 >> >>] >>",
]
out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, body in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open("certified.pdf", "wb").write(out)
PY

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
certified against changes|VEMO_DEVICE=dev VEMO_PIN=4711|seal certified.pdf o.pdf --cert rsa-signer|seal_file: certified.pdf is certified with no changes allowed: a seal would break its certification (-2041)
check missing file||check absent.pdf|seal_file: cannot open absent.pdf (-2006)
check not a PDF||check text.pdf|seal_file: text.pdf is not a PDF, or is damaged beyond repair (-2045)
check unsigned file||check in.pdf|seal_file: in.pdf does not contain any signatures (-2010)
ROWS
[ -e o.pdf ] && { echo "FAIL: a refused run left o.pdf behind"; status=1; }
cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "every failure is told in words with its code"
exit $status
