"""Render rows beside the one-page ones of the harness: one page of a 200-page document, its
first and its last, at 96 and 150 dpi, to PNG, against `mutool draw` of the same page."""
import os

PAGES = 200


def write_pages(path, pages):
    """A PDF of `pages` pages, each with its own lines of text in Helvetica, all pages in one
    page tree (as most producers write them) and a classic cross-reference table."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    kids = []
    for i in range(pages):
        page, content = 4 + 2 * i, 5 + 2 * i
        kids.append(b"%d 0 R" % page)
        text = b"BT /F1 18 Tf 72 760 Td (Page %d of the contract) Tj ET\n" % (i + 1) + b"".join(
            b"BT /F1 10 Tf 72 %d Td (Line %d of page %d: the terms the parties agree to.) Tj ET\n"
            % (740 - 14 * k, k, i + 1) for k in range(40))
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      b"/Contents %d 0 R >>" % content)
        objs[content] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    count = max(objs) + 1
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for num in range(1, count):
            offsets[num] = f.tell()
            f.write(b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % count)
        for num in range(1, count):
            f.write(b"%010d 00000 n \n" % offsets[num])
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref))


def render_more(b):
    doc = b.path("render-%d.pdf" % PAGES)
    if not os.path.exists(doc):
        write_pages(doc, PAGES)
    for page, where in (("1", "first"), (str(PAGES), "last")):
        for dpi in ("96", "150"):
            b.pair("render %s page of %d at %s dpi to PNG" % (where, PAGES, dpi),
                   b.ours("render_page", doc, b.path("ours.png"), page, dpi),
                   ["mutool", "draw", "-q", "-r", dpi, "-o", b.path("peer.png"), doc, page], 1.05,
                   peer_name="mutool draw")


STEPS = [("render-more", render_more)]
