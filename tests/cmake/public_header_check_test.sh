#!/bin/sh
# The public-header check refuses a header that drifts from the export lists, and a kernel
# definition that drifts from the header does not compile.
# Arguments: the source tree, the C compiler, the C++ compiler, the cmake program, the
# kernel's listed-names file (from the build).
set -u
src=$1 cc=$2 cxx=$3 cmake=$4 listed=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/orbisk"
fail=0

check() {  # header file -> output of the check script; its status in $rc
  printf '#include <orbisk/orbisk.h>\n' > "$work/tu.c"
  "$cc" -std=c11 -c -I"$work" "$work/tu.c" -o "$work/tu.o" -aux-info "$work/d.aux" || { rc=99; return; }
  out=$("$cmake" -DAUX="$work/d.aux" -DHEADER="$work/orbisk/orbisk.h" -DLISTED="$listed" -DLIBRARY=Orbisk \
        -DSTAMP="$work/stamp" -P "$src/cmake/public_header_check.cmake" 2>&1)
  rc=$?
}

# The header as it is: accepted.
cp "$src/kernel/include/orbisk/orbisk.h" "$work/orbisk/orbisk.h"
check
[ "$rc" -eq 0 ] || { echo "the real header was refused: $out"; fail=1; }

# One declaration more and one less than the lists: refused, naming both.
sed -e 's/^ORBISK_API int WIN_Logout(void);$/ORBISK_API int WIN_NotExported(void);/' \
  "$src/kernel/include/orbisk/orbisk.h" > "$work/orbisk/orbisk.h"
check
[ "$rc" -ne 0 ] || { echo "a drifted header was accepted"; fail=1; }
echo "$out" | grep -q "exported by Orbisk but not declared: WIN_Logout" || { echo "missing name not named: $out"; fail=1; }
echo "$out" | grep -q "declared but not exported by Orbisk: WIN_NotExported" || { echo "extra name not named: $out"; fail=1; }
[ ! -e "$work/stamp" ] || { echo "a refused header left the stamp"; fail=1; }

# A definition whose parameters differ from the header's declaration does not compile (it
# would otherwise become a C++ overload and leave the export undefined).
printf '#include <orbisk/orbisk.h>\nORBISK_API int PDF_Client_Init(int flags) { return flags; }\n' > "$work/def.cpp"
if "$cxx" -std=c++20 -fsyntax-only -I"$src/kernel/include" "$work/def.cpp" 2>"$work/def.err"; then
  echo "a drifted definition compiled"; fail=1
else
  grep -q "conflicting declaration of C function" "$work/def.err" || { echo "unexpected error:"; cat "$work/def.err"; fail=1; }
fi
exit $fail
