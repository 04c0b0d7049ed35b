#!/usr/bin/env python3
"""Same inputs through two builds: do their programs give the same output?

    python3 bench/paired/identity.py OLD_BUILD [NEW_BUILD] [--manypages] [--keep DIR]
    python3 bench/paired/identity.py OLD_BUILD [NEW_BUILD] --self-test

NEW_BUILD defaults to build/. Both builds run with one certificate device and one private HOME
(set up as paired.py sets them up), on the same input files.

Pictures: `render_page` of each document at 96 and 150 dpi, its first, middle and last page; the
two PNG files must be the same bytes. Both builds hand the same pixels to the same PNG writer of
the PDF library with the same settings, so equal pixels give equal bytes; when the bytes differ the
script decodes both files and says whether the pixels differ too (the case still counts as a
difference). The documents: one page of text, 200 generated pages, the libtasn1 manual as Debian
ships it (object streams, a cross-reference stream), the joined many-page manual of
rows_manypages.py when it is kept in either build folder (--manypages makes it, which takes
minutes), and a page with an RSA and with an SM2 seal on it.

Sealed files: `seal_file seal` of unsigned and signed inputs, RSA and SM2, one seal and a seal over
an existing seal (ours, and one pdfsig made). In each output the values that a seal writes new on
every run are masked with filler of the same length, so every offset still compares: the
signature's /Contents hex (the signing time inside it goes with it), the /M, /CreationDate and
/ModDate dates, the /ID strings and the /T names of the fields. A value is masked only where the
input does not hold it byte for byte: what the input brings must come through alike. After masking
the files must be the same bytes, /ByteRange included.

A difference that a commit between the builds made on purpose is listed in KNOWN (below) as a
rewrite of the old output into the form that commit writes; a case whose old output, so rewritten,
equals the new one is printed with the commits and why. Any other difference makes the exit
status 1.

--self-test checks the comparison itself with the new build against itself: two seals of the same
input made a second apart must compare equal after masking (so the masks cover what changes from
run to run); a byte changed inside a masked value must still compare equal; one byte changed
outside the masks, and one pixel changed in a rendered page, must each be found.
"""
import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # the modules below are imported from the source tree: no __pycache__ in it
import paired  # noqa: E402
import rows_manypages  # noqa: E402
import rows_render  # noqa: E402

MANUAL = rows_manypages.MANUAL
DPIS = ("96", "150")

WS = rb"[ \t\r\n\f\0]*"
NUM = rb"([-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))"


def free_head_65535(old, source):
    """The first row of each cross-reference section from object 0 heads the free list at
    generation 65535 (the old build wrote the generation it read plus one: 65536 after a table's
    65535, 00256 for the libtasn1 manual)."""
    out = bytearray(old)
    for m in re.finditer(rb"xref\r?\n0 [0-9]+ ?\r?\n[0-9]{10} ([0-9]{5}) f", old):
        out[m.start(1):m.end(1)] = b"65535"
    return bytes(out)


def widget_rect_lower_left(old, source):
    """A seal widget's /Rect (one the input does not hold, before /FT/Sig as our widgets write
    it) is written lower left corner first; the numbers' texts change places, so the length
    stays."""
    out = bytearray(old)
    pattern = rb"/Rect" + WS + rb"\[" + WS + (NUM + rb"([ \t\r\n]+)") * 3 + NUM + WS + rb"\](?=/FT" + WS + rb"/Sig)"
    for m in re.finditer(pattern, old):
        if m.group(0) in source:
            continue
        t = [m.group(1), m.group(3), m.group(5), m.group(7)]
        x0, x1 = sorted((t[0], t[2]), key=float)
        y0, y1 = sorted((t[1], t[3]), key=float)
        out[m.start(1):m.end(7)] = x0 + m.group(2) + y0 + m.group(4) + x1 + m.group(6) + y1
    return bytes(out)


# Changes in what a build writes that a commit between the two builds made on purpose, each a
# function that rewrites the old build's output as that commit writes it. Only the old output is
# rewritten: the new build must write the mended form itself.
KNOWN = [
    ("1d541c5", "the free-list head of a cross-reference section at generation 65535 (was 65536, or "
     "the generation read plus one), as the format's maximum requires", free_head_65535),
    ("1d541c5", "seal widgets' /Rect lower left corner first (was top edge second)", widget_rect_lower_left),
]


# ------------------------------------------------------------------ masking of sealed files
def string_end(data, at):
    """The end (one past the closing delimiter) of the PDF string token starting at `at`, or -1."""
    if data[at:at + 1] == b"<" and data[at:at + 2] != b"<<":
        end = data.find(b">", at)
        return -1 if end < 0 else end + 1
    if data[at:at + 1] != b"(":
        return -1
    depth, i = 0, at
    while i < len(data):
        c = data[i]
        if c == 0x5C:  # backslash: the next byte is escaped
            i += 2
            continue
        if c == 0x28:
            depth += 1
        elif c == 0x29:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return -1


# Names whose value (one string, or the two strings of /ID) a seal writes new each run.
MASKED = [
    ("Contents", re.compile(rb"/Contents" + WS + rb"(?=<[0-9A-Fa-f\s])")),
    ("date", re.compile(rb"/(?:M|CreationDate|ModDate)" + WS + rb"(?=[(<])")),
    ("ID", re.compile(rb"/ID" + WS + rb"\[" + WS)),
    ("T", re.compile(rb"/T" + WS + rb"(?=[(<])")),
]


def mask(data, source):
    """`data` with every masked value that `source` does not hold replaced by '*' (delimiters
    kept; hex digits of either case count as held); returns (masked bytes, {kind: count})."""
    out = bytearray(data)
    counts = {}
    for kind, pattern in MASKED:
        for m in pattern.finditer(data):
            at = m.end()
            for _ in range(2 if kind == "ID" else 1):
                end = string_end(data, at)
                if end < 0:
                    break
                token = data[at:end]
                # A hex string may come through with its digits in the other case.
                if not (token in source or token[:1] == b"<" and (token.lower() in source or token.upper() in source)):
                    out[at + 1:end - 1] = b"*" * (end - at - 2)
                    counts[kind] = counts.get(kind, 0) + 1
                at = end
                while at < len(data) and data[at] in b" \t\r\n\f\0":
                    at += 1
    return bytes(out), counts


def byte_ranges(data):
    return [m.group(1).decode() for m in re.finditer(rb"/ByteRange" + WS + rb"\[([0-9 \t\r\n]*)\]", data)]


def regions(a, b, most=5):
    """Up to `most` (offset, length) runs where a and b differ (over their common length)."""
    out, i, n = [], 0, min(len(a), len(b))
    while i < n and len(out) < most:
        if a[i] != b[i]:
            j = i
            while j < n and a[j:j + 16] != b[j:j + 16]:
                j += 1
            out.append((i, j - i))
            i = j
        else:
            i += 1
    return out


def compare_sealed(old, new, source):
    """None when the two outputs agree after masking, else the words of the difference."""
    a, ca = mask(old, source)
    b, cb = mask(new, source)
    if a == b:
        return None, ca, []
    mended, rules = old, []
    for commit, words, rewrite in KNOWN:
        after = rewrite(mended, source)
        if after != mended:
            rules.append("%s: %s" % (commit, words))
            mended = after
    if rules and mask(mended, source)[0] == b:
        return None, ca, rules
    words = ["%d bytes (old) against %d (new); masked %s against %s" % (len(old), len(new), ca, cb)]
    if byte_ranges(old) != byte_ranges(new):
        words.append("/ByteRange old %s, new %s" % (byte_ranges(old), byte_ranges(new)))
    for at, length in regions(a, b):
        words.append("at %d (%d bytes): old %r / new %r" % (at, length, a[max(0, at - 30):at + min(length, 40) + 10],
                                                              b[max(0, at - 30):at + min(length, 40) + 10]))
    return "\n      ".join(words), ca, []


# ------------------------------------------------------------------ PNG pixels
def png_pixels(data):
    """(width, height, channels, rows) of an 8-bit non-interlaced PNG, the filters undone."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, head = 8, [], None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    w, h, depth, colour, _, _, interlace = head
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour)
    if depth != 8 or interlace or not channels:
        raise ValueError("PNG of a layout this reader does not take")
    raw, stride, step = zlib.decompress(b"".join(idat)), w * channels, channels
    prior, rows = bytearray(stride), []
    for y in range(h):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(step, stride):
                row[i] = (row[i] + row[i - step]) & 255
        elif kind == 2:
            row = bytearray((x + p) & 255 for x, p in zip(row, prior))
        elif kind == 3:
            for i in range(stride):
                row[i] = (row[i] + (((row[i - step] if i >= step else 0) + prior[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                a = row[i - step] if i >= step else 0
                b, c = prior[i], prior[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        prior = row
    return w, h, channels, rows


def png_encode(w, h, channels, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    colour = {1: 0, 3: 2, 2: 4, 4: 6}[channels]
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(b"\0" + r for r in rows))) + chunk(b"IEND", b""))


def compare_png(old, new):
    """None when the files are the same bytes, else the words of the difference."""
    if old == new:
        return None
    try:
        po, pn = png_pixels(old), png_pixels(new)
    except (ValueError, TypeError, struct.error, zlib.error) as e:
        return "PNG bytes differ (%d against %d bytes); not decoded: %s" % (len(old), len(new), e)
    if po[:3] != pn[:3]:
        return "PNG bytes differ; sizes differ: old %dx%d, new %dx%d" % (po[0], po[1], pn[0], pn[1])
    bad = [(x // po[2], y) for y, (ro, rn) in enumerate(zip(po[3], pn[3])) if ro != rn
           for x in range(len(ro)) if ro[x] != rn[x]]
    if not bad:
        return "PNG bytes differ, decoded pixels are the same (the encoding differs)"
    xs, ys = [p[0] for p in bad], [p[1] for p in bad]
    return "PNG bytes differ, %d samples differ within x %d-%d, y %d-%d" % (len(bad), min(xs), max(xs), min(ys), max(ys))


# ------------------------------------------------------------------ the runs
class Identity:
    def __init__(self, old_build, new_build, work):
        self.new = paired.Bench(new_build, work, 5)
        self.old = paired.Bench(old_build, work, 5)
        # One device, one PIN, one environment for both builds.
        self.old.pin, self.old.env, self.old.nss = self.new.pin, self.new.env, self.new.nss
        self.work = work
        self.failures = 0
        self.explained = 0
        self.cases = 0
        for b in (self.old, self.new):
            for tool in ("seal_file", "render_page"):
                if not os.access(os.path.join(b.bin, tool), os.X_OK):
                    sys.exit("identity: %s is not built" % os.path.join(b.bin, tool))

    def path(self, name):
        return os.path.join(self.work, name)

    def result(self, label, difference, same_words, rules=()):
        self.cases += 1
        if difference is None and rules:
            self.explained += 1
            print("  EXPLAINED %s: the same once the old output is written as these commits write it:\n      %s\n"
                  "      then: %s" % (label, "\n      ".join(rules), same_words), flush=True)
        elif difference is None:
            print("  same      %s: %s" % (label, same_words), flush=True)
        else:
            self.failures += 1
            print("  DIFFERENT %s:\n      %s" % (label, difference), flush=True)

    def render(self, b, doc, page, dpi, out):
        r = subprocess.run(b.ours("render_page", doc, out, str(page), dpi), env=b.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        words = r.stdout.decode(errors="replace").replace(out, "OUT")
        if r.returncode != 0:
            sys.exit("identity: %s failed (%d): %s" % (b.ours("render_page", doc, out, page, dpi), r.returncode, words))
        with open(out, "rb") as f:
            return f.read(), words.strip()

    def render_case(self, name, doc, pages):
        for page in pages:
            for dpi in DPIS:
                old, _ = self.render(self.old, doc, page, dpi, self.path("old.png"))
                new, new_words = self.render(self.new, doc, page, dpi, self.path("new.png"))
                difference = compare_png(old, new)
                self.result("render %s, page %s at %s dpi" % (name, page, dpi), difference,
                            "PNG bytes identical (%d bytes; %s)" % (len(new), new_words.split(", ", 1)[-1].split(" ->")[0]))

    def seal(self, b, src, out, cert, x=300):
        paired.must(b.seal(src, out, cert) + ["--x", str(x)], env=b.env)
        with open(out, "rb") as f:
            return f.read()

    def seal_case(self, label, src, steps):
        """Each build seals `src` with each (cert, x) of `steps` in turn, sealing its own output
        again; the last outputs are compared, masked against `src`."""
        with open(src, "rb") as f:
            source = f.read()
        outs = []
        for b, who in ((self.old, "old"), (self.new, "new")):
            cur = src
            for i, (cert, x) in enumerate(steps):
                out = self.path("%s-%d.pdf" % (who, i))
                data = self.seal(b, cur, out, cert, x)
                cur = out
            outs.append(data)
        difference, counts, rules = compare_sealed(outs[0], outs[1], source)
        self.result(label, difference, "%d bytes; masked %s; /ByteRange %s identical" % (
            len(outs[1]), ", ".join("%d %s" % (n, k) for k, n in sorted(counts.items())),
            " and ".join("[%s]" % r for r in byte_ranges(outs[1])[-len(steps):])), rules)

    # -------------------------------------------------------------- inputs and cases
    def joined_manual(self, make):
        """The joined many-page manual of rows_manypages.py when a build folder keeps it (made
        when `make`), else None."""
        for b in (self.new, self.old):
            doc = os.path.join(os.path.dirname(b.bin), "bench-cache", "manual-%dx.pdf" % rows_manypages.COPIES[50])
            if os.path.exists(doc):
                return doc
        if make:
            return rows_manypages.manual_doc(self.new, 50)
        print("  (the joined many-page manual is not kept in either build folder: --manypages makes it)")
        return None

    def run(self, manypages):
        rsa, sm2 = "rsa-signer", "sm2-signer"
        one, bulk, pages = self.path("one-page.pdf"), self.path("5-mb.pdf"), self.path("200-pages.pdf")
        paired.write_pdf(one, 0)
        paired.write_pdf(bulk, 5 * paired.MB)  # one page and 5 MB of random bytes in a stream
        rows_render.write_pages(pages, rows_render.PAGES)
        manual = MANUAL if os.path.exists(MANUAL) else None
        if not manual:
            print("  (%s missing: its rows skipped)" % MANUAL)
        joined = self.joined_manual(manypages)
        joined_pages = 0
        if joined:
            joined_pages = int(subprocess.run(["qpdf", "--show-npages", joined], stdout=subprocess.PIPE,
                                              check=True).stdout)
        # Signed inputs, made once by the new build (and by pdfsig) and given to both builds.
        ours_rsa, ours_sm2, bulk_rsa = self.path("sealed-rsa.pdf"), self.path("sealed-sm2.pdf"), self.path("5-mb-rsa.pdf")
        self.seal(self.new, one, ours_rsa, rsa)
        self.seal(self.new, one, ours_sm2, sm2)
        self.seal(self.new, bulk, bulk_rsa, rsa)
        theirs = self.path("pdfsig-signed.pdf")
        paired.must(self.new.pdfsig_add(one, theirs), env=self.new.env)

        print("Sealed files (masked: new /Contents hex, dates, /ID strings, /T names):", flush=True)
        self.seal_case("seal RSA, unsigned one page", one, [(rsa, 300)])
        self.seal_case("seal SM2, unsigned one page", one, [(sm2, 300)])
        self.seal_case("seal RSA, unsigned one page and 5 MB stream", bulk, [(rsa, 300)])
        self.seal_case("seal RSA, unsigned 200 pages", pages, [(rsa, 300)])
        if manual:
            self.seal_case("seal RSA, unsigned libtasn1 manual", manual, [(rsa, 300)])
            self.seal_case("seal SM2, unsigned libtasn1 manual", manual, [(sm2, 300)])
        if joined:
            self.seal_case("seal RSA, unsigned joined manual (%d pages)" % joined_pages, joined, [(rsa, 300)])
        self.seal_case("seal RSA over an RSA seal", ours_rsa, [(rsa, 120)])
        self.seal_case("seal SM2 over an RSA seal", ours_rsa, [(sm2, 120)])
        self.seal_case("seal SM2 over an SM2 seal", ours_sm2, [(sm2, 120)])
        self.seal_case("seal RSA over an SM2 seal", ours_sm2, [(rsa, 120)])
        self.seal_case("seal RSA over an RSA seal, one page and 5 MB stream", bulk_rsa, [(rsa, 120)])
        self.seal_case("seal RSA over a pdfsig signature", theirs, [(rsa, 300)])
        self.seal_case("seal SM2 over a pdfsig signature", theirs, [(sm2, 300)])
        self.seal_case("seal RSA then RSA, each build its own first seal", one, [(rsa, 300), (rsa, 120)])
        self.seal_case("seal SM2 then RSA, each build its own first seal", one, [(sm2, 300), (rsa, 120)])

        print("Rendered pages (render_page, %s dpi):" % " and ".join(DPIS), flush=True)
        docs = [("one page of text", one, [1]), ("one page and 5 MB stream", bulk, [1]),
                ("200 generated pages", pages, [1, 100, 200])]
        if manual:
            docs.append(("the libtasn1 manual", manual, [1, 18, 36]))
        if joined:
            docs.append(("the joined manual", joined, [1, joined_pages // 2, joined_pages]))
        docs += [("a page with an RSA seal", ours_rsa, [1]), ("a page with an SM2 seal", ours_sm2, [1])]
        for name, doc, page_list in docs:
            self.render_case(name, doc, page_list)

    # -------------------------------------------------------------- the comparison checked
    def self_test(self):
        """The new build against itself; see the module's words. True when every check holds."""
        ok = True

        def expect(what, difference, want_same, must_say=""):
            nonlocal ok
            good = (difference is None) == want_same and (not must_say or must_say in difference)
            ok = ok and good
            print("  %s  %s: %s" % ("ok  " if good else "FAIL", what,
                                    "compares equal" if difference is None else "found: " + difference.split("\n")[-1].strip()))

        one = self.path("one-page.pdf")
        paired.write_pdf(one, 0)
        with open(one, "rb") as f:
            source = f.read()
        first = self.seal(self.new, one, self.path("a.pdf"), "rsa-signer")
        time.sleep(1.1)  # a later second: the dates differ too
        second = self.seal(self.new, one, self.path("b.pdf"), "rsa-signer")
        expect("two seals of one input, a second apart, differ before masking", None if first == second else "yes",
               False)
        expect("two seals of one input, a second apart, after masking", compare_sealed(first, second, source)[0], True)
        contents = re.search(rb"/Contents" + WS + rb"<", second).end() + 10
        inside = bytearray(second)
        inside[contents] = ord("0") if inside[contents] != ord("0") else ord("1")
        expect("a byte changed inside the masked /Contents", compare_sealed(first, bytes(inside), source)[0], True)
        reason = second.index(b"ePolicy") + 1
        outside = bytearray(second)
        outside[reason] ^= 0x01
        expect("a byte changed outside the masks (in /Reason)", compare_sealed(first, bytes(outside), source)[0], False)
        fields = [m.start() for m in re.finditer(rb"/FT" + WS + rb"/Sig", second)]
        shifted = bytearray(second)
        at = second.index(b"/ByteRange")
        at += re.search(rb"[1-9]", second[at:]).start()  # a digit of the array's second number
        shifted[at] = ord("1") if shifted[at] != ord("1") else ord("2")
        expect("a digit of /ByteRange changed", compare_sealed(first, bytes(shifted), source)[0], False)
        # The old forms, which KNOWN mends in the old output only: in the new output they are found.
        old_form = re.sub(rb"(/Rect\[[^ ]+ )([^ ]+)( [^ ]+ )([^ \]]+)(\]/FT/Sig)",
                          lambda m: m.group(1) + m.group(4) + m.group(3) + m.group(2) + m.group(5), second, count=1)
        old_form = old_form.replace(b"0000000000 65535 f", b"0000000000 65536 f", 1)
        expect("the new output in the old forms (widget /Rect top edge second, free head 65536)",
               compare_sealed(first, old_form, source)[0], False)
        difference, _, rules = compare_sealed(old_form, second, source)
        expect("the old output in the old forms, against the new (%d KNOWN rewrites apply)" % len(rules),
               difference if len(rules) == 2 else "not both rewrites applied", True)
        expect("the new field's /T name found and masked", None if fields and mask(second, source)[1].get("T") else
               "no /T masked", True)
        png = self.render(self.new, one, 1, "96", self.path("a.png"))[0]
        again = self.render(self.new, one, 1, "96", self.path("b.png"))[0]
        expect("a page rendered twice", compare_png(png, again), True)
        w, h, channels, rows = png_pixels(png)
        again = png_encode(w, h, channels, rows)
        difference = compare_png(png, again)
        expect("the page decoded and encoded again: other bytes, the same pixels", difference, False,
               "decoded pixels are the same")
        rows = list(rows)
        row = bytearray(rows[h // 2])
        row[(w // 2) * channels] ^= 0x01
        rows[h // 2] = bytes(row)
        # Both encoded alike: only the pixel tells them apart.
        difference = compare_png(again, png_encode(w, h, channels, rows))
        expect("one pixel changed, found as one sample", difference, False, " 1 samples differ")
        return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old_build")
    ap.add_argument("new_build", nargs="?", default=os.path.join(paired.SOURCE, "build"))
    ap.add_argument("--self-test", action="store_true", help="check that the comparison finds a changed byte and pixel")
    ap.add_argument("--manypages", action="store_true", help="make the joined many-page manual if no build keeps it")
    ap.add_argument("--keep", metavar="DIR", help="work in DIR and leave the files there")
    args = ap.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("identity: stopped"))
    if args.keep:
        os.makedirs(args.keep)
        work = os.path.abspath(args.keep)
    else:
        work = tempfile.mkdtemp(prefix="vemo-identity-", dir=os.environ.get("TMPDIR") or None)
    try:
        ident = Identity(args.old_build, args.new_build, work)
        ident.new.setup_device()
        if args.self_test:
            print("Self-test of the comparison (the new build against itself):", flush=True)
            ok = ident.self_test()
            print("self-test %s" % ("passed" if ok else "FAILED"))
            return 0 if ok else 1
        print("Old build %s, new build %s" % (os.path.abspath(args.old_build), os.path.abspath(args.new_build)),
              flush=True)
        ident.run(args.manypages)
        print("%d cases: %d the same, %d explained differences, %d unexplained" % (
            ident.cases, ident.cases - ident.explained - ident.failures, ident.explained, ident.failures))
        return 1 if ident.failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
