#!/usr/bin/env bash
# seal_file says what went wrong in one line of words naming the file and the cause, with the
# code in brackets, and ends with the status --help gives: one row per failure a user meets
# (device causes, files that cannot be sealed or checked, bad usage). Files the user may not
# read or write are tried without the capabilities that let root pass by permission bits.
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
cp in.pdf unreadable.pdf && chmod 000 unreadable.pdf
mkdir readonly folder && chmod 555 readonly
bash "$SRC/scripts/make-device.sh" expired 4711 --no-tsa --expired >/dev/null
VEMO_DEVICE=dev VEMO_PIN=4711 "$SEAL_FILE" seal in.pdf sealed.pdf --cert rsa-signer >/dev/null || echo "FAIL: sealing in.pdf"
# A signed byte turned (the page's text), and a change after signing (an incremental update
# that gives the page new contents, written by mutool).
python3 - <<'PY'
data = bytearray(open("sealed.pdf", "rb").read())
at = data.find(b"(x) Tj")
data[at + 1] = ord("y")
open("tampered.pdf", "wb").write(data)
PY
cp sealed.pdf changed.pdf
cat >change.js <<'JS'
var doc = new PDFDocument("changed.pdf");
doc.findPage(0).put("Contents", doc.addStream("BT /Helv 24 Tf 72 700 Td (changed) Tj ET", null));
doc.save("changed.pdf", "incremental");
JS
mutool run change.js
pdfsig changed.pdf | grep -q "Not total document signed" || echo "FAIL: changed.pdf has no update after its seal"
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
# Without the capabilities that let root read and write past permission bits.
if [ "$(id -u)" = 0 ]; then AS_USER="setpriv --bounding-set=-all"; else AS_USER=""; fi
# case | environment | arguments | exit status | the one line expected on stderr
while IFS='|' read -r name envs args want words; do
  [ -z "$name" ] && continue
  out=$(env -u VEMO_DEVICE $envs $AS_USER "$SEAL_FILE" $args 2>&1 >/dev/null)
  rc=$?
  if [ $rc -ne "$want" ]; then echo "FAIL: $name: exit status $rc, not $want"; status=1; fi
  if [ "$out" != "$words" ]; then
    echo "FAIL: $name: stderr is not the one line '$words':"; echo "$out" | sed 's/^/    /'; status=1
  fi
done <<'ROWS'
wrong PIN|VEMO_DEVICE=dev VEMO_PIN=0000|seal in.pdf o.pdf --cert rsa-signer|1|seal_file: the folder device dev: wrong PIN (5 tries left before it locks) (4603)
locked|VEMO_DEVICE=locked VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|1|seal_file: the folder device locked: the PIN is locked (the device must be made again) (4604)
unknown certificate|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert nobody|1|seal_file: no certificate "nobody" on the folder device dev (4607)
device folder gone|VEMO_DEVICE=gone VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|1|seal_file: the folder device gone does not exist or holds no certificate (-2031)
no device|VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|1|seal_file: no certificate device is set up (no $VEMO_PKCS11_MODULE or $VEMO_DEVICE, and neither Pkcs11Module nor DevicePath in the registry) (-2031)
expired certificate|VEMO_DEVICE=expired VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer|1|seal_file: the certificate rsa-signer expired on 2002-01-01 00:00:00 UTC (-2003)
not a PDF|VEMO_DEVICE=dev VEMO_PIN=4711|seal text.pdf o.pdf --cert rsa-signer|1|seal_file: text.pdf is not a PDF, or is damaged beyond repair (-2045)
missing file|VEMO_DEVICE=dev VEMO_PIN=4711|seal absent.pdf o.pdf --cert rsa-signer|1|seal_file: absent.pdf does not exist (-2006)
unreadable input|VEMO_DEVICE=dev VEMO_PIN=4711|seal unreadable.pdf o.pdf --cert rsa-signer|1|seal_file: no permission to read unreadable.pdf (-2045)
missing output folder|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf nodir/o.pdf --cert rsa-signer|1|seal_file: the folder nodir for nodir/o.pdf does not exist (-1010)
read-only output folder|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf readonly/o.pdf --cert rsa-signer|1|seal_file: no permission to write readonly/o.pdf in the folder readonly (-1)
output is a folder|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf folder --cert rsa-signer|1|seal_file: folder is a folder: give a file name for the sealed document (-1)
no seal picture|VEMO_DEVICE=nopicture VEMO_PIN=4711|seal in.pdf o.pdf --cert sm2-signer|1|seal_file: no seal picture for the certificate: add seals/<id>/seal.conf to the device, or give --picture (-2004)
picture that is none|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer --picture text.pdf|1|seal_file: text.pdf is not a picture (PNG, GIF, JPEG)
certified against changes|VEMO_DEVICE=dev VEMO_PIN=4711|seal certified.pdf o.pdf --cert rsa-signer|1|seal_file: a seal would break a signature of certified.pdf: its certification or its field lock allows no such change (-2041)
unknown trailing option|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer --bogus|2|seal_file: unknown option --bogus
trailing option without value|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer --page|2|seal_file: --page needs a value
page not a number|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer --page abc|2|seal_file: --page takes a page number from 1, not "abc"
page with a tail|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer --page 1x|2|seal_file: --page takes a page number from 1, not "1x"
coordinate with a tail|VEMO_DEVICE=dev VEMO_PIN=4711|seal in.pdf o.pdf --cert rsa-signer --x 12pt|2|seal_file: --x takes a number, not "12pt"
check a valid seal||check sealed.pdf|0|
check a signed byte turned||check tampered.pdf|1|seal_file: a signature of tampered.pdf does not verify, or tampered.pdf was changed after it was signed (-2008)
check a change after signing||check changed.pdf|1|seal_file: a signature of changed.pdf does not verify, or changed.pdf was changed after it was signed (-2008)
check missing file||check absent.pdf|3|seal_file: absent.pdf does not exist (-2006)
check unreadable file||check unreadable.pdf|3|seal_file: no permission to read unreadable.pdf (-2045)
check not a PDF||check text.pdf|4|seal_file: text.pdf is not a PDF, or is damaged beyond repair (-2045)
check unsigned file||check in.pdf|5|seal_file: in.pdf does not contain any signatures (-2010)
ROWS
for left in o.pdf nodir readonly/o.pdf; do
  [ -e "$left" ] && { echo "FAIL: a refused run left $left behind"; status=1; }
done
[ -d folder ] && [ -z "$(ls -A folder)" ] || { echo "FAIL: the folder given as output was changed"; status=1; }
cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "every failure is told in one line of words with its code"
exit $status
