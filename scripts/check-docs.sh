#!/bin/bash
# check-docs.sh [BUILD]: runs the README's short tour and the token walk-through of
# docs/smartcard.md as a user pastes them into a shell: the ```sh blocks of each page, in order,
# from a project folder, in a fresh home, once with XDG_CONFIG_HOME set and once with it unset.
# A page that does not run as written fails here. Exit 77 when a tool the pages need is missing.
set -u -o pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$SRC/build}" && pwd)

for tool in mutool pdfsig qpdf openssl; do
  command -v $tool >/dev/null || { echo "check-docs: $tool is missing"; exit 77; }
done
for prog in seal_file regsvr scripthost render_page libTessarin.so libCorvane.so; do
  [ -e "$BUILD/bin/$prog" ] || { echo "check-docs: $BUILD/bin/$prog is not built"; exit 1; }
done
TOKEN_MODULE=/usr/lib/softhsm/libsofthsm2.so
token=yes
if ! command -v softhsm2-util >/dev/null || ! command -v pkcs11-tool >/dev/null || [ ! -e "$TOKEN_MODULE" ]; then
  echo "check-docs: SoftHSM2 or pkcs11-tool missing, the token walk-through is skipped"
  token=no
fi

# The ```sh blocks of FILE between the line matching FROM and the next line matching TO.
blocks() {
  awk -v from="$1" -v to="$2" '
    $0 ~ from { inside = 1; next }
    inside && $0 ~ to { inside = 0 }
    inside && /^```sh$/ { code = 1; next }
    code && /^```$/ { code = 0; print ""; next }
    code { print }' "$3"
}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The tour opens the client on a desktop and waits for the user there; that one command is left out.
blocks '^## A short tour' '^## ' "$SRC/README.md" | grep -v '^build/bin/vantor ' > "$WORK/tour.sh"
awk '/^## A short tour/ { i = 1; next } i && /^## / { i = 0 }
     i && /^```text$/ { c = 1; next } c && /^```$/ { c = 0; next } c' "$SRC/README.md" > "$WORK/tour.expected"
blocks '^A walk-through with SoftHSM2' '^For one run' "$SRC/docs/smartcard.md" > "$WORK/token.sh"
for f in tour token; do
  [ -s "$WORK/$f.sh" ] || { echo "check-docs: no shell blocks found for the $f"; exit 1; }
done

# A project folder as a user has it after "make demo": the scripts, the built programs and the
# demo's sample PDF (made as scripts/demo-seal.sh makes it).
project() {
  local dir=$1
  mkdir -p "$dir/build/demo/seal"
  ln -s "$SRC/scripts" "$dir/scripts"
  ln -s "$BUILD/bin" "$dir/build/bin"
  printf '%%%%MediaBox 0 0 595 842\n%%%%Font Helv Helvetica\nBT /Helv 24 Tf 72 760 Td (Contract of sale) Tj ET\n' \
    > "$dir/build/demo/seal/sample.txt"
  mutool create -o "$dir/build/demo/seal/sample.pdf" "$dir/build/demo/seal/sample.txt"
}

# run NAME SCRIPT XDG(set|unset) [stdin text]: the script in a clean shell of a fresh home.
run() {
  local name=$1 script=$2 xdg=$3 input=${4:-}
  local root=$WORK/$name-$xdg
  mkdir -p "$root/home"
  project "$root/project"
  local env=(env -i PATH="$PATH" HOME="$root/home" LANG=C.UTF-8 TMPDIR="$root")
  [ "$xdg" = set ] && env+=(XDG_CONFIG_HOME="$root/home/xdg-config")
  if ! (cd "$root/project" && printf '%s\n' "$input" | "${env[@]}" bash -e -o pipefail "$script" \
      2> >(tee -a "$root.log" >&2) | tee -a "$root.log" > "$root.out") 2>/dev/null; then
    echo "check-docs: the $name does not run as written (XDG_CONFIG_HOME $xdg):"
    sed 's/^/    /' "$root.log"
    return 1
  fi
  echo "check-docs: the $name runs as written (XDG_CONFIG_HOME $xdg)"
}

status=0

# The setup.ini example of docs/setup.md holds every setting setvola needs: setvola accepts it.
# (A copy of the program in a folder of its own, as setvola writes duz.ini beside itself.)
if [ -x "$BUILD/bin/setvola" ]; then
  dir=$WORK/setup
  mkdir -p "$dir/conf" "$dir/prog"
  awk '/^```ini$/ { code = 1; next } code && /^```$/ { code = 0 } code { print }' "$SRC/docs/setup.md" > "$dir/conf/setup.ini"
  cp "$BUILD/bin/setvola" "$dir/prog/"
  if ! env -i PATH="$PATH" HOME="$dir" VEMO_REGISTRY="$dir/registry" VEMO_PROGRAM_FILES="$dir/none" \
      "$dir/prog/setvola" "$dir/conf" > "$dir.log" 2>&1 </dev/null; then
    echo "check-docs: setvola refuses the setup.ini example of docs/setup.md:"
    sed 's/^/    /' "$dir.log"
    status=1
  else
    for v in bSealPosition iSignSealType sWSURL ReqEsealStatus sEsealStateUrl bVerifyCRL appid; do
      grep -qi "^$v=" "$dir/registry" || { echo "check-docs: setvola wrote no $v from the example"; status=1; }
    done
    [ -s "$dir/prog/duz.ini" ] || { echo "check-docs: setvola wrote no duz.ini from the example"; status=1; }
    echo "check-docs: setvola accepts the setup.ini example"
  fi
fi

for xdg in set unset; do
  if run tour "$WORK/tour.sh" $xdg tour-pin; then
    # What the tour prints is what the page shows (its project folder is /home/me/vemo).
    sed -e "s|$WORK/tour-$xdg/project|/home/me/vemo|g" -e "s|$BUILD/bin|/home/me/vemo/build/bin|g" \
      "$WORK/tour-$xdg.out" > "$WORK/tour-$xdg.shown"
    # (The blank line is the one that ends the hidden PIN prompt.)
    if ! diff -u -B "$WORK/tour.expected" "$WORK/tour-$xdg.shown"; then
      echo "check-docs: the tour prints other lines than README.md shows (XDG_CONFIG_HOME $xdg)"
      status=1
    fi
  else
    status=1
  fi
  root=$WORK/tour-$xdg/project/build/tour
  for f in sealed.pdf page1.png page.png; do
    [ -s "$root/$f" ] || { echo "check-docs: the tour left no $f"; status=1; }
  done
  if [ $token = yes ]; then
    run token "$WORK/token.sh" $xdg || status=1
    # The walk-through's store is the one the programs read, and nothing else was written.
    home=$WORK/token-$xdg/home
    if [ $xdg = set ]; then store=$home/xdg-config/Vemo/registry other=$home/.config/Vemo/registry
    else store=$home/.config/Vemo/registry other=$home/xdg-config/Vemo/registry; fi
    [ -s "$store" ] || { echo "check-docs: the walk-through wrote no store at $store"; status=1; }
    [ ! -e "$other" ] || { echo "check-docs: the walk-through wrote $other, which is not read"; status=1; }
  fi
done
exit $status
