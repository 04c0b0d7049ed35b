"""Rows of real documents of many pages (step "manypages"), beside the one-page inputs:

- a manual of about 6,000 pages at about 50 MB and one of about 25,000 pages at about 200 MB,
  each made by joining distinct copies of a PDF manual that Debian ships (the libtasn1 manual
  of libtasn1-doc, 36 pages): every copy gets its own number stamped on each page (qpdf
  --overlay), so no two copies share an object, then the copies are joined with
  `qpdf --empty --pages`. The documents are made once and kept in the build folder
  (bench-cache/), as they take minutes to make;
- sealing each unsigned (against `pdfsig -add-signature`) and sealed once already (against the
  plain floor `cp` + `openssl dgst -sha256`, and the durable floor `cp` + `sync` + hash, for a
  sealer that writes its output to the disk before it answers);
- verifying each with 1, 5 and 10 seals against `pdfsig`;
- our own memory (anonymous RSS) on every row, with the 64 MiB goal.

    python3 bench/paired/paired.py BUILD --only manypages

MANYPAGES_SIZES in the environment (a comma list of 50 and 200) narrows the sizes.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys

import paired

MANUAL = "/usr/share/doc/libtasn1-doc/libtasn1.pdf"  # Debian package libtasn1-doc
# Copies of the manual joined for each size: 174 x 36 = 6,264 pages (about 46 MB) and
# 697 x 36 = 25,092 pages (about 184 MB).
COPIES = {50: 174, 200: 697}


def stamp_pdf(path, copy):
    """A one-page PDF (A4) with "copy N" in small grey type at the foot of the page."""
    text = b"0.5 g BT /F1 7 Tf 20 12 Td (copy %d) Tj ET\n" % copy
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
           b"/Contents 4 0 R >>",
        4: b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n")
        offsets = {}
        for num in sorted(objs):
            offsets[num] = f.tell()
            f.write(b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 6\n0000000000 65535 f \n")
        for num in range(1, 6):
            f.write(b"%010d 00000 n \n" % offsets[num])
        f.write(b"trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)


def stamped_copy(folder, copy):
    stamp = os.path.join(folder, "stamp-%d.pdf" % copy)
    out = os.path.join(folder, "copy-%d.pdf" % copy)
    stamp_pdf(stamp, copy)
    subprocess.run(["qpdf", MANUAL, "--overlay", stamp, "--repeat=1", "--", out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.remove(stamp)
    return out


def manual_doc(b, mb):
    """The joined manual of about `mb` MB, made once into the build folder."""
    cache = os.path.join(os.path.dirname(b.bin), "bench-cache")
    os.makedirs(cache, exist_ok=True)
    copies = COPIES[mb]
    doc = os.path.join(cache, "manual-%dx.pdf" % copies)
    if os.path.exists(doc):
        return doc
    if not os.path.exists(MANUAL):
        sys.exit("paired: %s is missing (scripts/install-deps.sh installs libtasn1-doc)" % MANUAL)
    parts = os.path.join(cache, "parts-%d" % copies)
    os.makedirs(parts, exist_ok=True)
    print("  (making %s: %d stamped copies of the libtasn1 manual, joined)" % (doc, copies), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        files = list(pool.map(lambda i: stamped_copy(parts, i + 1), range(copies)))
    tmp = doc + ".part"
    subprocess.run(["qpdf", "--empty", "--pages"] + files + ["--", tmp], check=True, stdout=subprocess.DEVNULL)
    os.replace(tmp, doc)
    shutil.rmtree(parts, ignore_errors=True)
    return doc


def sizes():
    text = os.environ.get("MANYPAGES_SIZES", "50,200")
    return [int(s) for s in text.split(",") if s.strip()]


def manypages(b):
    for mb in sizes():
        src = manual_doc(b, mb)
        pages = subprocess.run(["qpdf", "--show-npages", src], stdout=subprocess.PIPE, check=True).stdout.strip()
        size_mb = os.path.getsize(src) / paired.MB
        name = "%s pages, %.0f MB" % (pages.decode(), size_mb)
        out, peer = b.path("out.pdf"), b.path("peer.pdf")
        b.pair("seal RSA many-page %s, unsigned input" % name, b.seal(src, out), b.pdfsig_add(src, peer), 0.8,
               peer_name="pdfsig -add-signature", anon_goal_mib=64)
        signed = b.sealed_copy(src, "many-%d" % mb, 1)
        b.pair("seal RSA many-page %s, signed input" % name, b.seal(signed, out),
               ["sh", "-c", 'cp "$0" "$1" && openssl dgst -sha256 "$1"', signed, peer], 2.5,
               peer_name="cp + openssl dgst -sha256", anon_goal_mib=64)
        b.pair("seal RSA many-page %s, signed input, durable floor" % name, b.seal(signed, out),
               ["sh", "-c", 'cp "$0" "$1" && sync "$1" && openssl dgst -sha256 "$1"', signed, peer], 2.5,
               peer_name="cp + sync + openssl dgst -sha256", anon_goal_mib=64)
        last, done = signed, 1
        for n in (1, 5, 10):
            if n > done:
                last = b.sealed_copy(last, "many-%d-%d" % (mb, done), n - done)
                done = n
            b.pair("verify %d seal(s), many-page %s" % (n, name), b.ours("seal_file", "check", last),
                   b.pdfsig_check(last), 1.0, peer_name="pdfsig", anon_goal_mib=64)
        for f in os.listdir(b.work):
            if f.startswith("many-") or f in ("out.pdf", "peer.pdf"):
                os.remove(b.path(f))


STEPS = [("manypages", manypages)]
