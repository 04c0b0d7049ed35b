#!/usr/bin/env python3
"""Small PDFs for the scripting-object tests.

make_pdfs.py FOLDER writes:
  plain.pdf  two pages (595 x 842) with the line "Contract of sale" on each
  field.pdf  one page with an empty signature field "Signature1" at (300, 300)-(420, 380)
  one.pdf    one page
"""
import os
import sys


def pdf(objects):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(data):
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


TEXT = b"BT /F1 24 Tf 72 760 Td (Contract of sale) Tj ET"
FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def pages_pdf(count):
    # 1 catalog, 2 pages, 3 font, 4 content, then the pages
    kids = b" ".join(b"%d 0 R" % (5 + i) for i in range(count))
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % count,
            FONT, stream(TEXT)]
    for _ in range(count):
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                    b"/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>")
    return pdf(objs)


def field_pdf():
    objs = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 0 >> >>",
            b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
            FONT, stream(TEXT),
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
            b"/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R /Annots [6 0 R] >>",
            b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [300 300 420 380] "
            b"/F 4 /P 5 0 R >>"]
    return pdf(objs)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in (("plain.pdf", pages_pdf(2)), ("one.pdf", pages_pdf(1)), ("field.pdf", field_pdf())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
