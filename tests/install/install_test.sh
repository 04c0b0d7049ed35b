#!/usr/bin/env bash
# The installed tree works on its own, installed straight into a prefix and staged through
# DESTDIR (as a package is built) alike: a control registered from its installed path, a soft
# device made by the installed device maker, a PDF sealed and checked by the installed seal_file
# (checked by pdfsig as well) and shown by a page in the installed control, the installer
# plug-in answering from the installed listdlls, and the documentation installed as its links
# expect. Nothing of the build tree may be loaded on the way.
#   install_test.sh BUILD_DIR SOURCE_DIR PATHWICK_CALL
set -euo pipefail
BUILD=$1
SRC=$2
CALL=$3
T=$(mktemp -d "${TMPDIR:-/tmp}/install-test.XXXXXX")
HOLDER=
cleanup() {
  if [ -n "$HOLDER" ]; then kill "$HOLDER" 2>/dev/null || true; fi
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL ($WHERE): $*" >&2; exit 1; }

# check_tree ROOT: ROOT is the installed prefix as it lies on disk.
check_tree() {
  local ROOT=$1 W=$T/run-$2
  mkdir -p "$W"
  for p in seal_file render_page scripthost regsvr setvola vantor vemo-make-device; do
    [ -x "$ROOT/bin/$p" ] || fail "bin/$p is not installed"
  done
  [ -x "$ROOT/lib/listdlls" ] || fail "lib/listdlls is not installed beside libPathwick.so"
  [ -f "$ROOT/include/vemo/orbisk/orbisk.h" ] || fail "the kernel's header is not installed"

  # Every library an installed program or library loads resolves inside the prefix or the
  # system, never in the build tree.
  local f
  for f in "$ROOT"/bin/* "$ROOT"/lib/*; do
    [ "$(head -c 4 "$f" | tail -c 3)" = ELF ] || continue
    local deps
    deps=$(ldd "$f") || fail "ldd cannot read $f"
    if grep -F "$BUILD/bin/" <<<"$deps" >/dev/null; then fail "$f loads from the build tree: $deps"; fi
    if grep "not found" <<<"$deps" >/dev/null; then fail "$f misses a library: $deps"; fi
  done

  # The documentation: README.md and the docs index each in its own place, the pages in their
  # folders, no source among them, and every relative link of every page reaching a page.
  local DOC=$ROOT/share/doc/Vemo
  cmp -s "$DOC/README.md" "$SRC/README.md" || fail "share/doc/Vemo/README.md is not the project's README"
  cmp -s "$DOC/docs/README.md" "$SRC/docs/README.md" || fail "the docs index is not at share/doc/Vemo/docs/README.md"
  [ -f "$DOC/docs/control/window.md" ] || fail "docs/control/ is not installed in its folder"
  local stray
  stray=$(find "$DOC" -type f ! -name '*.md')
  [ -z "$stray" ] || fail "not documentation: $stray"
  local page link target broken=""
  while IFS= read -r page; do
    while IFS= read -r link; do
      case "$link" in http:* | https:* | mailto:* | '#'*) continue ;; esac
      target=${link%%#*}
      [ -e "$(dirname "$page")/$target" ] || broken+=" ${page#"$DOC"/} -> $link;"
    done < <(grep -oE '\]\([^)]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
  done < <(find "$DOC" -name '*.md')
  [ -z "$broken" ] || fail "links that reach nothing:$broken"

  # Everything the programs write stays under $W.
  export HOME=$W/home XDG_CONFIG_HOME=$W/config XDG_DATA_HOME=$W/data XDG_RUNTIME_DIR=$W/run
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export VEMO_REGISTRY=$W/registry
  unset VEMO_SYSTEM_DIR

  # The installed plug-in runs the listdlls beside it: libc is held by every process here,
  # among them a sleep started for the purpose and the calling program itself; a library that
  # nobody holds gets the empty answer.
  local answer
  answer=$("$CALL" "$ROOT/lib/libPathwick.so" libc.so) || fail "the installed plug-in could not be called"
  grep -qx '"sleep"' <<<"$answer" || fail "the plug-in does not name the sleep that holds libc.so: [$answer]"
  grep -qx "\"$(basename "$CALL")\"" <<<"$answer" || fail "the plug-in does not name its caller: [$answer]"
  answer=$("$CALL" "$ROOT/lib/libPathwick.so" libvemo-held-by-nobody) || fail "the plug-in could not be called"
  [ -z "$answer" ] || fail "a library nobody holds is answered with [$answer]"

  # A control registered from the installed path: the registry names the installed library.
  "$ROOT/bin/regsvr" "$ROOT/lib/libTessarin.so" >"$W/regsvr.out" || fail "regsvr refused the installed control"
  grep -rF "$ROOT/lib/libTessarin.so" "$VEMO_REGISTRY" >/dev/null ||
    fail "the registry does not name the installed library"
  if grep -rF "$BUILD/bin/" "$VEMO_REGISTRY" >/dev/null; then fail "the registry names the build tree"; fi

  # A device made by the installed device maker, from a folder outside the project, seals with
  # the installed seal_file.
  export VEMO_DEVICE=$W/device VEMO_PIN=4711
  (cd "$W" && "$ROOT/bin/vemo-make-device" device "$VEMO_PIN" --no-tsa >"$W/make-device.out") ||
    fail "the installed device maker failed"
  printf '%%%%MediaBox 0 0 595 842\n%%%%Font Helv Helvetica\nBT /Helv 24 Tf 72 760 Td (Installed) Tj ET\n' >"$W/page.txt"
  mutool create -o "$W/in.pdf" "$W/page.txt"
  "$ROOT/bin/seal_file" seal "$W/in.pdf" "$W/out.pdf" --cert rsa-signer || fail "the installed seal_file did not seal"
  "$ROOT/bin/seal_file" check "$W/out.pdf" || fail "the installed seal_file does not accept its own seal"
  pdfsig "$W/out.pdf" | grep -q "Signature is Valid" || fail "pdfsig does not accept the installed seal_file's seal"
  # A page run by the installed script host shows the sealed file in the installed control.
  cat >"$W/page.js" <<PAGE
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
var opened = c.Pdf_Open_path("$W/out.pdf");
var seals = c.Pdf_GetSealCount();
host.log("opened " + opened + ", seals " + seals);
host.exit(opened === 0 && seals === 1 ? 0 : 1);
PAGE
  QT_QPA_PLATFORM=offscreen "$ROOT/bin/scripthost" "$W/page.js" ||
    fail "the page did not show the sealed file in the installed control"
  "$ROOT/bin/render_page" "$W/out.pdf" "$W/page.png" 1 36 || fail "the installed render_page failed"
  [ -s "$W/page.png" ] || fail "render_page wrote nothing"
}

sleep 600 </dev/null >/dev/null 2>&1 &
HOLDER=$!

WHERE="cmake --install --prefix"
cmake --install "$BUILD" --prefix "$T/prefix" >"$T/install.log"
check_tree "$T/prefix" prefix

# Staged for a package: the files land under DESTDIR and run from there.
WHERE="DESTDIR"
DESTDIR=$T/stage cmake --install "$BUILD" --prefix /opt/vemo >"$T/stage.log"
check_tree "$T/stage/opt/vemo" destdir

echo "installed tree, in a prefix and through DESTDIR: plug-in answers, device made, control registered, file sealed and checked, docs linked"
