#!/usr/bin/env bash
# render_page as users run it: what stands at OUT is replaced only by a whole image and only
# when it is a regular file other than the input; a bad page, DPI or option is refused before
# anything is drawn; every failure is one line on stderr with a non-zero exit and no success
# line; a full disk is told as such.
#   render_page_test.sh RENDER_PAGE
set -uo pipefail
RENDER=$1
T=$(mktemp -d "${TMPDIR:-/tmp}/render-page.XXXXXX")
cd "$T"
export HOME=$T XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data VEMO_REGISTRY=$T/registry
printf '%%%%MediaBox 0 0 595 842\nBT /Helv 24 Tf 72 760 Td (x) Tj ET\n' >page.txt
mutool create -o in.pdf page.txt
cp in.pdf in.orig
echo "not a PDF at all" >text.pdf
status=0
fail() { echo "FAIL: $*"; status=1; }

# A PNG of the given size (checked by its signature and header, and decoded whole by Python's
# zlib so that a cut file fails).
png_is() {  # FILE WIDTH HEIGHT
  python3 - "$@" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
w, h = struct.unpack(">II", data[16:24])
assert (w, h) == (int(sys.argv[2]), int(sys.argv[3])), (w, h)
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    if kind == b"IDAT":
        idat += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(idat)
assert len(raw) == h * (1 + 3 * w), len(raw)
PY
}

# Refusals: case | arguments | exit | the one stderr line
mkdir folder
mkfifo fifo
ln -s in.pdf link-to-input.png
# A private device node (root only; never a system one), a socket, links to them and to the
# folder, a loop of links, and a chain of 41 links to nothing (one more than the system follows).
[ "$(id -u)" = 0 ] && mknod dev c 1 3
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")' || fail "no socket could be made"
ln -s dev link-to-dev; ln -s fifo link-to-fifo; ln -s folder link-to-folder; ln -s loop-b loop-a; ln -s loop-a loop-b
ln -s self-loop self-loop
ln -s nothing.png chain-1
for i in $(seq 2 41); do ln -s "chain-$((i - 1))" "chain-$i"; done
nodes_before=$(stat -c '%n %F %t,%T %N' dev sock link-to-dev link-to-fifo link-to-folder loop-a loop-b self-loop chain-* 2>&1)
while IFS='|' read -r name args want words; do
  [ -z "$name" ] && continue
  # Only root can make the device node.
  case $name in "device node as output" | "link to a device node") [ "$(id -u)" = 0 ] || continue ;; esac
  out=$(timeout 60 "$RENDER" $args 2>err)
  rc=$?
  [ $rc -eq "$want" ] || fail "$name: exit status $rc, not $want"
  [ -z "$out" ] || fail "$name: prints on stdout: $out"
  [ "$(cat err)" = "$words" ] || { fail "$name: stderr is not the one line '$words':"; sed 's/^/    /' err; }
done <<'ROWS'
empty folder as output|in.pdf folder|1|render_page: folder is a folder: give a file name for the image
fifo as output|in.pdf fifo 1|1|render_page: fifo is not a regular file: it is not replaced
device node as output|in.pdf dev|1|render_page: dev is not a regular file: it is not replaced
socket as output|in.pdf sock|1|render_page: sock is not a regular file: it is not replaced
link to a device node|in.pdf link-to-dev|1|render_page: link-to-dev is not a regular file: it is not replaced
link to a fifo|in.pdf link-to-fifo|1|render_page: link-to-fifo is not a regular file: it is not replaced
link to a folder|in.pdf link-to-folder|1|render_page: link-to-folder is a folder: give a file name for the image
loop of links|in.pdf loop-a|1|render_page: loop-a: too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced
link to itself|in.pdf self-loop|1|render_page: self-loop: too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced
chain of 41 links|in.pdf chain-41|1|render_page: chain-41: too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced
output is the input|in.pdf in.pdf|1|render_page: in.pdf is the input itself: give another file for the image
output links to the input|in.pdf link-to-input.png|1|render_page: link-to-input.png is the input itself: give another file for the image
page beyond the document|in.pdf p.png 9|1|render_page: in.pdf has 1 page: there is no page 9
page 0|in.pdf p.png 0|2|render_page: PAGE must be a whole number from 1, not "0"
page not a number|in.pdf p.png 1x|2|render_page: PAGE must be a whole number from 1, not "1x"
DPI 0|in.pdf p.png 1 0|2|render_page: DPI must be a whole number from 18 to 1152, not "0"
DPI not a number|in.pdf p.png 1 abc|2|render_page: DPI must be a whole number from 18 to 1152, not "abc"
DPI too large|in.pdf p.png 1 20000|2|render_page: DPI must be a whole number from 18 to 1152, not "20000"
unknown option|in.pdf p.png --bogus|2|render_page: unknown option --bogus
not a PDF|text.pdf p.png|1|render_page: text.pdf is not a PDF, or is damaged beyond repair (-2045)
missing input|absent.pdf p.png|1|render_page: cannot read absent.pdf: No such file or directory
missing output folder|in.pdf nodir/p.png|1|render_page: cannot write nodir/p.png: No such file or directory
ROWS
[ -d folder ] && [ -z "$(ls -A folder)" ] || fail "the folder was changed"
[ -p fifo ] || fail "the fifo was replaced"
[ "$(stat -c '%n %F %t,%T %N' dev sock link-to-dev link-to-fifo link-to-folder loop-a loop-b self-loop chain-* 2>&1)" = "$nodes_before" ] ||
  fail "a refused output changed"
[ -z "$(ls -A . | grep '^\.')" ] || fail "a refused run left $(ls -A . | grep '^\.')"
cmp -s in.pdf in.orig || fail "in.pdf was changed"
[ -L link-to-input.png ] || fail "the link to the input was replaced"
[ -e p.png ] && fail "a refused run wrote p.png"

# Written through a link, with the umask's mode; the success line comes with the image.
echo "earlier" >old.png
chmod 0640 old.png
ln -s old.png link.png
out=$( (umask 027 && "$RENDER" in.pdf link.png 1 72) 2>err) || fail "render through a link exits $?: $(cat err)"
[ "$out" = "render_page: page 1 of 1, 595x842 pixels at 72 dpi -> link.png" ] || fail "success line: $out"
[ -s err ] && fail "a success writes to stderr: $(cat err)"
[ -L link.png ] || fail "link.png is no longer a link"
png_is old.png 595 842 || fail "old.png is not the page image"
[ "$(stat -c %a old.png)" = 640 ] || fail "the replaced file's mode changed to $(stat -c %a old.png)"
(umask 027 && "$RENDER" in.pdf new.png 1 36 >/dev/null) || fail "render to new.png exits $?"
png_is new.png 298 421 || fail "new.png is not the page image at 36 dpi"
[ "$(stat -c %a new.png)" = 640 ] || fail "new.png has mode $(stat -c %a new.png), not 640 (umask 027)"
png_is new.png 0 0 2>/dev/null && fail "png_is accepts a wrong size"

# Writes that fail on the way: nothing at OUT, no part file left, no success line, the cause
# in words. A file-size limit gives EFBIG (SIGXFSZ ignored, as a shell may leave it); a small
# tmpfs gives ENOSPC where this user may mount one.
mkdir full
check_full() {  # NAME OUTPUT-FOLDER WORDS
  [ -z "$(ls -A "$2")" ] || fail "$1: left $(ls -A "$2")"
  [ -s out ] && fail "$1: prints on stdout: $(cat out)"
  [ "$(cat err)" = "$3" ] || { fail "$1: stderr is not '$3':"; sed 's/^/    /' err; }
}
(ulimit -f 4; exec "$RENDER" in.pdf full/p.png 1 300) >out 2>err
rc=$?
[ $rc -eq 1 ] || fail "file-size limit: exit status $rc, not 1"
check_full "file-size limit" full \
  "render_page: cannot write full/p.png: it would be larger than the file-size limit (ulimit -f)"
if unshare -m true 2>/dev/null; then
  # The tmpfs lives in a mount namespace of its own: what the run left is listed inside it.
  unshare -m sh -c 'mount -t tmpfs -o size=8k tmpfs full || exit 99
    "$0" in.pdf full/p.png 1 300; rc=$?; ls -A full >left; exit $rc' "$RENDER" >out 2>err
  rc=$?
  [ $rc -eq 1 ] || fail "full disk: exit status $rc, not 1"
  [ -s left ] && fail "full disk: left $(cat left)"
  check_full "full disk" full "render_page: cannot write full/p.png: No space left on device"
else
  echo "note: no tmpfs can be mounted here; the full disk is shown by the file-size limit alone"
fi
cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "render_page replaces only what it may, and says each failure once"
exit $status
