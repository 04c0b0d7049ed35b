#!/usr/bin/env bash
# Every program a user runs answers --help (usage with its exit codes on stdout, exit 0) and
# --version (its name and the project's version, exit 0), before it touches a file, a window or
# a device. An unknown option or command is named ("PROG: unknown option --bogus"), exit 2,
# and nothing is done.
#   program_options_test.sh VERSION NAME=PATH...
set -uo pipefail
VERSION=$1
shift
T=$(mktemp -d "${TMPDIR:-/tmp}/options-test.XXXXXX")
# Qt's programs warn on stderr without a runtime folder of their own.
mkdir -m 700 "$T/runtime" && export XDG_RUNTIME_DIR=$T/runtime
status=0
declare -A progs
for pair in "$@"; do
  name=${pair%%=*}
  prog=${pair#*=}
  # --help: usage first, exit codes documented, nothing on stderr
  timeout 30 "$prog" --help </dev/null >"$T/out" 2>"$T/err"
  rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $name --help exits $rc"; status=1; fi
  if ! head -1 "$T/out" | grep -q "^usage: $name"; then echo "FAIL: $name --help: no usage line: $(head -1 "$T/out")"; status=1; fi
  if ! grep -q "^Exit status: .*0" "$T/out"; then echo "FAIL: $name --help documents no exit status"; status=1; fi
  if [ -s "$T/err" ]; then echo "FAIL: $name --help writes to stderr: $(cat "$T/err")"; status=1; fi
  # --version: one line, the project's version
  timeout 30 "$prog" --version </dev/null >"$T/out" 2>"$T/err"
  rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: $name --version exits $rc"; status=1; fi
  if [ "$(cat "$T/out")" != "$name $VERSION" ]; then echo "FAIL: $name --version prints '$(cat "$T/out")'"; status=1; fi
  # an unknown option is named, and nothing is done: exit 2, stdout empty, no file made
  mkdir -p "$T/cwd" && rm -rf "$T/cwd"/*
  (cd "$T/cwd" && timeout 30 "$prog" --bogus </dev/null >"$T/out" 2>"$T/err")
  rc=$?
  if [ $rc -ne 2 ]; then echo "FAIL: $name --bogus exits $rc"; status=1; fi
  if [ "$(head -1 "$T/err")" != "$name: unknown option --bogus" ]; then
    echo "FAIL: $name --bogus says '$(head -1 "$T/err")'"; status=1
  fi
  if [ -s "$T/out" ] || [ -n "$(ls -A "$T/cwd")" ]; then echo "FAIL: $name --bogus did something"; status=1; fi
  progs[$name]=$prog
done

# Bad usage beyond an unknown option: the words name what was wrong (first stderr line).
#   program | arguments | exit | first line on stderr
while IFS='|' read -r name args want_rc want_err; do
  [ -n "${progs[$name]:-}" ] || continue
  read -ra words <<<"$args"
  (cd "$T/cwd" && timeout 30 "${progs[$name]}" "${words[@]}" </dev/null >"$T/out" 2>"$T/err")
  rc=$?
  got=$(head -1 "$T/err")
  if [ $rc -ne "$want_rc" ] || [ "$got" != "$want_err" ]; then
    echo "FAIL: $name $args: exit $rc, says '$got' (want $want_rc, '$want_err')"; status=1
  fi
done <<'CASES'
seal_file|frobnicate|2|seal_file: unknown command frobnicate
seal_file|seal only-in.pdf|2|seal_file: seal needs IN and OUT: OUT is missing
seal_file|check|2|seal_file: check needs FILE: none was given
seal_file|check a.pdf b.pdf|2|seal_file: check takes one FILE; unexpected argument b.pdf
seal_file|certs extra|2|seal_file: certs takes no argument; unexpected extra
regsvr|a.so b.so|2|regsvr: one library at a time; unexpected argument b.so
regsvr|-i|2|regsvr: option -i needs its value: CMDLINE is missing
regsvr|-u|2|regsvr: no library was named: LIB is missing
setvola|one two|2|setvola: one FOLDER at a time; unexpected argument two
setvola|--out|2|setvola: --out needs DIR and FOLDER: neither was given
vantor|a.pdf b.pdf|2|vantor: one document at a time; unexpected argument b.pdf
vantor|-- -x.pdf --bogus|2|vantor: one document at a time; unexpected argument --bogus
scripthost|missing.js second.js|2|scripthost: extra argument second.js is ignored: one page runs at a time (missing.js)
CASES
# A write past the file-size limit (ulimit -f) is a failed write, never the end of the program
# by SIGXFSZ: the usage written to a file under a limit of 0 blocks.
if (( 0x$(sed -n 's/^SigIgn:\s*//p' /proc/$BASHPID/status) & (1 << 24) )); then
  echo "NOTE: SIGXFSZ is ignored by whoever runs this test: the size-limit cases prove nothing here"
fi
for name in seal_file render_page scripthost vantor; do
  [ -n "${progs[$name]:-}" ] || continue
  rm -f "$T/limited"
  (ulimit -f 0 && exec timeout 30 "${progs[$name]}" --help </dev/null >"$T/limited" 2>/dev/null)
  rc=$?
  if [ $rc -ge 128 ]; then echo "FAIL: $name --help under ulimit -f 0 ends by a signal (status $rc)"; status=1; fi
done
rm -rf "$T"
[ $status -eq 0 ] && echo "every program answers --help and --version and names bad usage"
exit $status
