#!/usr/bin/env bash
# The files seal_file writes, as users meet them: sealing through a symbolic link seals the file
# the link leads to (also with two writers at once), a new output gets 0666 less the umask,
# file names are bytes, a full disk and a busy output are told as such. pdfsig judges the seals.
#   seal_file_files_test.sh SEAL_FILE SOURCE_DIR
set -uo pipefail
SEAL_FILE=$1
SRC=$2
T=$(mktemp -d "${TMPDIR:-/tmp}/seal-files.XXXXXX")
cd "$T"
export HOME=$T XDG_CONFIG_HOME=$T/config XDG_DATA_HOME=$T/data VEMO_REGISTRY=$T/registry
export VEMO_DEVICE=$T/dev VEMO_PIN=4711
unset VEMO_PKCS11_MODULE
bash "$SRC/scripts/make-device.sh" dev "$VEMO_PIN" --no-tsa >/dev/null
printf '%%%%MediaBox 0 0 595 842\nBT /Helv 24 Tf 72 760 Td (x) Tj ET\n' >page.txt
mutool create -o in.pdf page.txt
status=0
fail() { echo "FAIL: $*"; status=1; }
seal() { "$SEAL_FILE" seal "$@" --cert rsa-signer; }
# The number of signatures pdfsig finds valid in a file.
valid_seals() { pdfsig "$1" 2>/dev/null | grep -c "Signature is Valid"; }

# Through links: in place, to another existing file, and through a chain of relative links.
mkdir sub
while IFS='|' read -r name links in out file; do
  [ -z "$name" ] && continue
  rm -f ./*.pdf.link sub/*
  cp in.pdf sub/doc.pdf
  for l in $links; do ln -s "${l#*=}" "${l%%=*}"; done
  seal "$in" "$out" >/dev/null 2>err || fail "$name: exit $?: $(cat err)"
  for l in $links; do [ -L "${l%%=*}" ] || fail "$name: ${l%%=*} is no longer a link"; done
  [ "$(valid_seals "$file")" = 1 ] || fail "$name: $file holds no valid seal"
  [ -z "$(ls -A sub | grep -v '^doc.pdf$')" ] || fail "$name: left $(ls -A sub)"
done <<'ROWS'
in place through a link|a.pdf.link=sub/doc.pdf|a.pdf.link|a.pdf.link|sub/doc.pdf
output links to an existing file|a.pdf.link=sub/doc.pdf|in.pdf|a.pdf.link|sub/doc.pdf
chain of links|a.pdf.link=b.pdf.link b.pdf.link=sub/doc.pdf|a.pdf.link|a.pdf.link|sub/doc.pdf
ROWS

# Outputs that are not regular files are refused and stay what they were: a private device node
# (root only; never a system one), a FIFO, a socket, a folder, links to them, a loop of links and
# a chain of 41 links to nothing (one more than the system follows). The words name the output.
mkdir nodes
(
  cd nodes || exit 1
  [ "$(id -u)" = 0 ] && mknod dev c 1 3 && ln -s dev link-to-dev
  mkfifo fifo
  python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")' || echo "FAIL: no socket could be made"
  mkdir folder
  ln -s fifo link-to-fifo; ln -s folder link-to-folder
  ln -s loop-b loop-a; ln -s loop-a loop-b; ln -s self-loop self-loop
  ln -s nothing.pdf chain-1
  for i in $(seq 2 41); do ln -s "chain-$((i - 1))" "chain-$i"; done
)
state() { (cd nodes && for f in * .[!.]*; do [ -e "$f" ] || [ -L "$f" ] && stat -c '%n %F %t,%T %N' "$f"; done); }
before=$(state)
while IFS='|' read -r out words; do
  [ -z "$out" ] && continue
  # Only root can make the device node; every other node must be there.
  case $out in dev | link-to-dev) [ "$(id -u)" = 0 ] || continue ;; esac
  [ -e "nodes/$out" ] || [ -L "nodes/$out" ] || { fail "output $out: the node was not made"; continue; }
  seal in.pdf "nodes/$out" >stdout 2>err
  rc=$?
  [ $rc = 1 ] || fail "output $out: exit status $rc, not 1"
  [ -s stdout ] && fail "output $out: prints $(cat stdout)"
  [ "$(cat err)" = "seal_file: nodes/$out$words (-1)" ] || fail "output $out: $(cat err)"
done <<'ROWS'
dev| is not a regular file: it is not replaced
link-to-dev| is not a regular file: it is not replaced
fifo| is not a regular file: it is not replaced
sock| is not a regular file: it is not replaced
link-to-fifo| is not a regular file: it is not replaced
folder| is a folder: give a file name for the sealed document
link-to-folder| is a folder: give a file name for the sealed document
loop-a|: too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced
self-loop|: too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced
chain-41|: too many levels of symbolic links (a loop, or a chain of more than 40): it is not replaced
ROWS
[ "$(state)" = "$before" ] || fail "a refused output changed: $(diff <(echo "$before") <(state))"
[ -z "$(ls -A nodes/folder)" ] || fail "the folder given as output was written into"
# A chain of 40 links to nothing is followed to its end: the file it names is made.
seal in.pdf nodes/chain-40 >/dev/null 2>err || fail "a chain of 40 links: exit $?: $(cat err)"
[ "$(valid_seals nodes/nothing.pdf)" = 1 ] || fail "a chain of 40 links: nodes/nothing.pdf holds no valid seal"
[ -L nodes/chain-40 ] || fail "a chain of 40 links: chain-40 is no longer a link"

# Two writers sealing one file through a link at once, twenty times: each seal survives, or
# its writer says it failed.
ln -sf sub/doc.pdf pair.pdf.link
for i in $(seq 1 20); do
  cp in.pdf sub/doc.pdf
  "$SEAL_FILE" seal pair.pdf.link pair.pdf.link --cert rsa-signer --x 150 >/dev/null 2>a.err &
  first=$!
  "$SEAL_FILE" seal pair.pdf.link pair.pdf.link --cert rsa-signer --x 450 >/dev/null 2>b.err
  rc_b=$?
  wait $first
  rc_a=$?
  ok=$(( (rc_a == 0) + (rc_b == 0) ))
  [ -L pair.pdf.link ] || { fail "pair $i: the link was replaced"; break; }
  [ "$(valid_seals sub/doc.pdf)" = "$ok" ] || {
    fail "pair $i: $ok writer(s) succeeded, sub/doc.pdf holds $(valid_seals sub/doc.pdf) valid seal(s)"; break; }
  for e in a.err b.err; do [ -s $e ] && [ "$(wc -l <$e)" != 1 ] && fail "pair $i: $(cat $e)"; done
done

# Modes: a new output gets 0666 less the umask, even from a read-only input; a replaced file
# keeps its own.
cp in.pdf ro.pdf && chmod 0444 ro.pdf
while IFS='|' read -r mask input existing want; do
  [ -z "$mask" ] && continue
  rm -f mode.pdf
  chmod "$input" ro.pdf
  [ "$existing" != - ] && { echo old >mode.pdf; chmod "$existing" mode.pdf; }
  (umask "$mask" && seal ro.pdf mode.pdf >/dev/null) || fail "mode $mask $input: exit $?"
  [ "$(stat -c %a mode.pdf)" = "$want" ] || fail "umask $mask, input $input, earlier $existing: mode $(stat -c %a mode.pdf), not $want"
done <<'ROWS'
022|0444|-|644
027|0444|-|640
002|0600|-|664
022|0444|0600|600
ROWS

# A name that is not UTF-8 (Latin-1 "café") is sealed and checked.
cp in.pdf "$(printf 'caf\351.pdf')"
seal "$(printf 'caf\351.pdf')" "$(printf 'caf\351-sealed.pdf')" >/dev/null 2>err || fail "Latin-1 name: $(cat err)"
[ "$(valid_seals "$(printf 'caf\351-sealed.pdf')")" = 1 ] || fail "the Latin-1 named output holds no valid seal"
"$SEAL_FILE" check "$(printf 'caf\351-sealed.pdf')" >/dev/null || fail "check of the Latin-1 named output exits $?"

# A file-size limit (ulimit -f, in KiB) below the output's size: seal_file is not ended by the
# signal but tells it in words, exit 1; no part file is left, the input and an earlier output
# stay. Its own log may cross the limit first (a log of 1.25 MB; the kernel logs every call):
# a log record that cannot be written never fails a seal, nor changes the cause told.
mkdir full
log=$XDG_DATA_HOME/Vemo/VArovAze/Kalvo.log
# The seals above logged there: the rows of a log over the limit fill that file.
[ -s "$log" ] || fail "seal_file logs elsewhere than $log"
cp in.pdf in.orig
if [ "$(id -u)" = 0 ]; then AS_USER="setpriv --bounding-set=-all"; else AS_USER=""; fi
mkdir readonly && chmod 555 readonly
# case | log bytes before | limit KiB | output | earlier output | exit | the one stderr line
while IFS='|' read -r name logsize limit out earlier want words; do
  [ -z "$name" ] && continue
  rm -f full/* full/.vmo* "$log"
  [ "$logsize" != 0 ] && { mkdir -p "$(dirname "$log")"; head -c "$logsize" /dev/zero | tr '\0' x >"$log"; }
  [ "$earlier" = yes ] && echo "an earlier output" >"$out"
  (ulimit -f "$limit"; exec $AS_USER "$SEAL_FILE" seal in.pdf "$out" --cert rsa-signer) >stdout 2>err
  rc=$?
  [ $rc = "$want" ] || fail "$name: exit status $rc, not $want"
  if [ "$want" = 0 ]; then
    [ -s err ] && fail "$name: $(cat err)"
    [ "$(valid_seals "$out")" = 1 ] || fail "$name: $out holds no valid seal"
  else
    [ "$(cat err)" = "$words" ] || fail "$name: $(cat err)"
    if [ "$earlier" = yes ]; then
      [ "$(cat "$out")" = "an earlier output" ] || fail "$name: the earlier output changed"
    else
      [ -e "$out" ] && fail "$name: $out was made"
    fi
  fi
  [ -z "$(ls -A "$(dirname "$out")" | grep -v '^o.pdf$')" ] || fail "$name: left $(ls -A "$(dirname "$out")")"
  [ "$logsize" = 0 ] || [ "$(stat -c %s "$log")" = "$logsize" ] || fail "$name: the log over the limit grew"
  cmp -s in.pdf in.orig || fail "$name: the input changed"
done <<'ROWS'
output over the limit|0|16|full/o.pdf|no|1|seal_file: no space for full/o.pdf: it would be larger than the file-size limit (ulimit -f) (-1)
over the limit, an earlier output|0|16|full/o.pdf|yes|1|seal_file: no space for full/o.pdf: it would be larger than the file-size limit (ulimit -f) (-1)
log and output over the limit|1310720|16|full/o.pdf|no|1|seal_file: no space for full/o.pdf: it would be larger than the file-size limit (ulimit -f) (-1)
log over the limit, output within|1310720|400|full/o.pdf|no|0|
log over the limit, read-only folder|1310720|400|readonly/o.pdf|no|1|seal_file: no permission to write readonly/o.pdf in the folder readonly (-1)
ROWS
rm -f full/*
if unshare -m true 2>/dev/null; then
  unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs full || exit 99
    "$0" seal in.pdf full/o.pdf --cert rsa-signer; rc=$?; ls -A full >left; exit $rc' "$SEAL_FILE" >out 2>err
  rc=$?
  [ $rc = 1 ] || fail "full disk: exit status $rc, not 1"
  [ "$(cat err)" = "seal_file: no space left on the disk for full/o.pdf (in full) (-1)" ] || fail "full disk: $(cat err)"
  [ -s left ] && fail "full disk: left $(cat left)"
else
  echo "note: no tmpfs can be mounted here; the full disk is shown by the file-size limit alone"
fi

# A busy output: another writer holds it (as the file road's writers do) longer than the kernel
# waits; the words name the output, not the input.
cp in.pdf busy.pdf
python3 -c 'import fcntl, sys, time
f = open("busy.pdf")
fcntl.flock(f, fcntl.LOCK_EX)
open("held", "w").close()
time.sleep(45)' >/dev/null 2>&1 &
holder=$!
while [ ! -e held ]; do sleep 0.1; done
out=$("$SEAL_FILE" seal in.pdf busy.pdf --cert rsa-signer 2>&1 >/dev/null)
rc=$?
kill $holder 2>/dev/null
wait $holder 2>/dev/null
[ $rc = 1 ] || fail "busy output: exit status $rc, not 1"
[ "$out" = "seal_file: busy.pdf is in use by another writer (-2022)" ] || fail "busy output: $out"
cmp -s in.pdf busy.pdf || fail "the busy output was written"

cd / && rm -rf "$T"
[ $status -eq 0 ] && echo "links, modes, names, full disks and busy files as users meet them"
exit $status
