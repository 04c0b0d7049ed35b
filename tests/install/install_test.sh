#!/usr/bin/env bash
# The installed tree works on its own: `cmake --install` into a fresh prefix, a control registered
# from its installed path, a PDF sealed and checked by the installed seal_file (checked by pdfsig as
# well) and shown by a page in the installed control. Nothing of the build tree may be loaded on
# the way.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
BUILD=$1
SRC=$2
T=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
PREFIX=$T/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$BUILD" --prefix "$PREFIX" >"$T/install.log"
for p in seal_file render_page scripthost regsvr setvola vantor; do
  [ -x "$PREFIX/bin/$p" ] || fail "bin/$p is not installed"
done
[ -f "$PREFIX/include/vemo/orbisk/orbisk.h" ] || fail "the kernel's header is not installed"
[ -f "$PREFIX/share/doc/Vemo/README.md" ] || fail "the docs are not installed"

# Every library an installed program or library loads resolves inside the prefix or the system,
# never in the build tree.
for f in "$PREFIX"/bin/* "$PREFIX"/lib/*.so; do
  if ldd "$f" | grep -F "$BUILD/bin/" >/dev/null; then
    fail "$f loads from the build tree: $(ldd "$f" | grep -F "$BUILD/bin/")"
  fi
  if ldd "$f" | grep "not found" >/dev/null; then
    fail "$f misses a library: $(ldd "$f" | grep 'not found')"
  fi
done

# Everything the programs write stays under $T.
export HOME=$T/home XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data XDG_RUNTIME_DIR=$T/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export VEMO_REGISTRY=$T/registry

# A control registered from the installed path: the registry names the installed library.
"$PREFIX/bin/regsvr" "$PREFIX/lib/libTessarin.so" >"$T/regsvr.out" || fail "regsvr refused the installed control"
grep -rF "$PREFIX/lib/libTessarin.so" "$VEMO_REGISTRY" >/dev/null ||
  fail "the registry does not name the installed library"
if grep -rF "$BUILD/bin/" "$VEMO_REGISTRY" >/dev/null; then fail "the registry names the build tree"; fi

# Seal and check with the installed seal_file and a fresh soft device.
export VEMO_DEVICE=$T/device VEMO_PIN=4711
bash "$SRC/scripts/make-device.sh" "$VEMO_DEVICE" "$VEMO_PIN" --no-tsa >/dev/null
printf '%%%%MediaBox 0 0 595 842\n%%%%Font Helv Helvetica\nBT /Helv 24 Tf 72 760 Td (Installed) Tj ET\n' >"$T/page.txt"
mutool create -o "$T/in.pdf" "$T/page.txt"
"$PREFIX/bin/seal_file" seal "$T/in.pdf" "$T/out.pdf" --cert rsa-signer || fail "the installed seal_file did not seal"
"$PREFIX/bin/seal_file" check "$T/out.pdf" || fail "the installed seal_file does not accept its own seal"
pdfsig "$T/out.pdf" | grep -q "Signature is Valid" || fail "pdfsig does not accept the installed seal_file's seal"
# A page run by the installed script host shows the sealed file in the installed control.
cat >"$T/page.js" <<PAGE
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var opened = c.Pdf_Open_path("$T/out.pdf");
var seals = c.Pdf_GetSealCount();
host.log("opened " + opened + ", seals " + seals);
host.exit(opened === 0 && seals === 1 ? 0 : 1);
PAGE
QT_QPA_PLATFORM=offscreen "$PREFIX/bin/scripthost" "$T/page.js" || fail "the page did not show the sealed file in the installed control"
"$PREFIX/bin/render_page" "$T/out.pdf" "$T/page.png" 1 36 || fail "the installed render_page failed"
[ -s "$T/page.png" ] || fail "render_page wrote nothing"
rm -rf "$T"
echo "installed tree: control registered, file sealed and checked"
