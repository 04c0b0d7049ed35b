#!/usr/bin/env python3
"""break_signature.py IN OUT N: a copy of IN whose N-th signature (from 1, in file order) has
one byte of its PKCS#7 changed, so that it no longer verifies; every other byte stays."""
import re
import sys


def main():
    src, dst, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = bytearray(open(src, "rb").read())
    spans = [m for m in re.finditer(rb"/Contents\s*<([0-9A-Fa-f]+)>", data) if len(m.group(1)) > 1000]
    m = spans[n - 1]
    at = m.start(1) + 200  # inside the DER, well before the zero padding
    data[at] = ord("0") if data[at] != ord("0") else ord("1")
    open(dst, "wb").write(bytes(data))


if __name__ == "__main__":
    main()
