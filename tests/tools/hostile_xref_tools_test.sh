#!/usr/bin/env bash
# Documents whose cross-reference stream promises more rows than the file holds (the exports
# harness's xref-stream-* regressions): seal_file seals each into a file that pdfsig, qpdf and
# the kernel accept, and render_page draws its page.
#   hostile_xref_tools_test.sh SEAL_FILE RENDER_PAGE SOURCE_DIR
set -uo pipefail
SEAL_FILE=$1
RENDER_PAGE=$2
SRC=$3
T=$(mktemp -d "${TMPDIR:-/tmp}/hostile-xref.XXXXXX")
cd "$T"
export HOME=$T XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data VEMO_REGISTRY=$T/registry VEMO_PIN=4711
unset VEMO_PKCS11_MODULE
bash "$SRC/scripts/make-device.sh" dev "$VEMO_PIN" --no-tsa >/dev/null
status=0
fail() { echo "FAIL: $*"; status=1; }
n=0
for f in "$SRC"/fuzz/regressions/exports/xref-stream-*; do
  name=$(basename "$f")
  n=$((n + 1))
  VEMO_DEVICE=dev "$SEAL_FILE" seal "$f" "$name.pdf" --cert rsa-signer >/dev/null || { fail "$name: seal exits $?"; continue; }
  pdfsig "$name.pdf" 2>&1 | grep -q "Signature is Valid" || fail "$name: pdfsig refuses the sealed file"
  qpdf --check "$name.pdf" >/dev/null 2>&1 || fail "$name: qpdf --check refuses the sealed file"
  "$SEAL_FILE" check "$name.pdf" >/dev/null || fail "$name: the kernel refuses the sealed file"
  [ "$(mutool info "$name.pdf" 2>/dev/null | sed -n 's/^Pages: //p')" = 1 ] || fail "$name: the sealed file has not one page"
  "$RENDER_PAGE" "$f" "$name.png" >/dev/null || fail "$name: render_page exits $?"
  [ "$(head -c 8 "$name.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$name: no PNG written"
done
[ $n = 3 ] || fail "$n inputs instead of 3"
cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "3 hostile cross-reference streams sealed, checked and drawn"
exit $status
