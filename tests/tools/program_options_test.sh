#!/usr/bin/env bash
# Every program a user runs answers --help (usage with its exit codes on stdout, exit 0) and
# --version (its name and the project's version, exit 0), before it touches a file, a window or
# a device.
#   program_options_test.sh VERSION NAME=PATH...
set -uo pipefail
VERSION=$1
shift
T=$(mktemp -d "${TMPDIR:-/tmp}/options-test.XXXXXX")
status=0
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
done
rm -rf "$T"
[ $status -eq 0 ] && echo "every program answers --help and --version"
exit $status
