#!/bin/bash
# methods-current.sh METHODREF BINDIR DOCS: regenerates the method pages into a temporary folder
# and fails, with the difference, when a page checked in under DOCS is missing or differs.
set -u
methodref=$1 bin=$2 docs=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$methodref" "$bin" "$out" || { echo "methodref failed"; exit 1; }
status=0
for page in "$out"/methods-*.md; do
  name=$(basename "$page")
  if ! diff -u "$docs/$name" "$page"; then
    echo "docs/$name differs from the dispatch table: run cmake --build build --target methods-docs"
    status=1
  fi
done
[ "$(ls "$out"/methods-*.md | wc -l)" -eq 4 ] || { echo "expected four pages"; status=1; }
exit $status
