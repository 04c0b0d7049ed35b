#!/usr/bin/env bash
# Sealing in the demo: a demo certificate device, a sample
# PDF sealed with its RSA and its SM2 certificate through the signing kernel, and both seals
# checked.
set -euo pipefail
BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
BIN=$BUILD/bin
OUT=$BUILD/demo/seal
rm -rf "$OUT"
mkdir -p "$OUT"
echo "demo: sealing files go to $OUT."

# Everything the demo writes stays under $OUT (no real home folder, log or device).
export HOME=$OUT/home XDG_RUNTIME_DIR=$OUT/run XDG_CONFIG_HOME=$OUT/config XDG_DATA_HOME=$OUT/data
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export VEMO_REGISTRY=$OUT/registry
export VEMO_DEVICE=$OUT/device
VEMO_PIN=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
export VEMO_PIN

echo "demo: making a demo certificate device (RSA and SM2 signers) in $VEMO_DEVICE"
bash "$(dirname "$0")/make-device.sh" "$VEMO_DEVICE" "$VEMO_PIN" --no-tsa >/dev/null

echo "demo: making a sample PDF"
cat > "$OUT/sample.txt" <<'PAGE'
%%MediaBox 0 0 595 842
%%Font Helv Helvetica
BT /Helv 24 Tf 72 760 Td (Contract of sale) Tj ET
BT /Helv 12 Tf 72 720 Td (The parties agree to the terms below.) Tj ET
0 g 72 380 451 40 re f
PAGE
mutool create -o "$OUT/sample.pdf" "$OUT/sample.txt"

status=0
for cert in rsa-signer sm2-signer; do
  out=$OUT/sample-$cert.pdf
  "$BIN/seal_file" seal "$OUT/sample.pdf" "$out" --cert "$cert" --x 300 --y 400
  "$BIN/seal_file" check "$out" || status=1
done
echo "demo: a copy of the RSA-sealed file with one covered byte changed must fail:"
cp "$OUT/sample-rsa-signer.pdf" "$OUT/tampered.pdf"
printf 'X' | dd of="$OUT/tampered.pdf" bs=1 seek=200 conv=notrunc status=none
if "$BIN/seal_file" check "$OUT/tampered.pdf"; then
  echo "demo: the kernel accepted a changed file"
  status=1
else
  echo "demo: the kernel refuses the changed file, as it must"
fi
echo "demo: pdfsig on the RSA seal:"
pdfsig "$OUT/sample-rsa-signer.pdf" | sed 's/^/    /' || true
if pdfsig "$OUT/sample-rsa-signer.pdf" | grep -q "Signature is Valid"; then
  echo "demo: pdfsig accepts the RSA seal"
else
  echo "demo: pdfsig does NOT accept the RSA seal"
  status=1
fi
qpdf --check "$OUT/sample-sm2-signer.pdf" >/dev/null && echo "demo: qpdf finds the SM2-sealed file sound" || status=1
echo "demo: sealed files: $OUT/sample-rsa-signer.pdf and $OUT/sample-sm2-signer.pdf"
exit $status
