#!/usr/bin/env bash
# The desktop client on the real viewer control: vantor's window (offscreen) opens a copy of the
# demo document, seals it twice with a click each using the device's first seal, verifies it,
# opens the sign list with the left bar's button and saves; screenshots of every step, the sign
# list panel's picture, the verification and sign list texts and the saved file go to
# BUILD/demo/client/shots, and the saved file is checked by the kernel, qpdf and pdfsig.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
BIN=$BUILD/bin
OUT=$BUILD/demo/client
rm -rf "$OUT"
mkdir -p "$OUT"

# Everything stays under $OUT: home, settings, registry store, certificate device, log.
export HOME=$OUT/home XDG_RUNTIME_DIR=$OUT/run XDG_CONFIG_HOME=$OUT/config XDG_DATA_HOME=$OUT/data
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export VEMO_REGISTRY=$OUT/registry VEMO_DEVICE=$OUT/device QT_QPA_PLATFORM=offscreen
VEMO_PIN=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
export VEMO_PIN
bash "$(dirname "$0")/make-device.sh" "$VEMO_DEVICE" "$VEMO_PIN" --no-tsa >/dev/null
"$BIN/regsvr" "$BIN/libTessarin.so" >/dev/null
"$BIN/regsvr" "$BIN/libvemo_sigpad.so" >/dev/null

cat > "$OUT/sample.txt" <<'PAGE'
%%MediaBox 0 0 595 842
%%Font Helv Helvetica
BT /Helv 24 Tf 72 760 Td (Contract of sale) Tj ET
BT /Helv 12 Tf 72 720 Td (The parties agree to the terms below.) Tj ET
PAGE
mutool create -o "$OUT/sample.pdf" "$OUT/sample.txt"

echo "demo: the client seals a document through its window (screenshots in $OUT)"
"$BIN/vantor-drive" "$OUT/sample.pdf" "$OUT/shots" | sed 's/^/    /'
saved=$OUT/shots/demo.pdf
status=0
"$BIN/seal_file" check "$saved" || status=1
qpdf --check "$saved" >/dev/null && echo "demo: qpdf finds the client's sealed file sound" || status=1
valid=$(pdfsig "$saved" | grep -c "Signature is Valid" || true)
if [ "$valid" -eq 2 ]; then
  echo "demo: pdfsig accepts both of the client's seals"
else
  echo "demo: pdfsig accepts $valid of the client's 2 seals"
  status=1
fi
[ -s "$OUT/shots/verify.txt" ] && sed 's/^/    verify dialog: /' "$OUT/shots/verify.txt"
[ -s "$OUT/shots/signlist.txt" ] && sed 's/^/    sign list: /' "$OUT/shots/signlist.txt"
echo "demo: the client's sealed file: $saved"
exit $status
