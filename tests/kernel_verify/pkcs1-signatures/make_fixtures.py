#!/usr/bin/env python3
"""Writes the PKCS#1 signature fixtures of this folder (run once; the tests need only the PDFs).

Each file is a one-page document whose signature field Sig1 is signed with SubFilter
adbe.x509.rsa_sha1: /Contents holds a DER OCTET STRING with the RSA PKCS#1 v1.5 signature
value over the digest of the ByteRange, /Cert the signer's certificate. The signature is made
by the openssl command (`openssl dgst -<digest> -sign`), never by this project's code. The
signer's key is made for the run and thrown away; its self-signed certificate is in each file.

  rsa-sha1.pdf            SHA-1, as the SubFilter's name says
  rsa-sha1-changed.pdf    the same file with one covered byte of the page text changed
  rsa-sha1-sha256.pdf     the same SubFilter with a SHA-256 digest (allowed from PDF 1.6 on)
  rsa-sha1-md5.pdf        an MD5 digest: a signature whose algorithm is not checked
  unknown-subfilter.pdf   SubFilter x.unknown.form over a PKCS#1 value: a form not known

Usage: make_fixtures.py [OUTPUT_FOLDER]   (default: the folder of this script)
"""
import os
import subprocess
import sys
import tempfile

RESERVE = 1024  # bytes of the Contents string


def pdf_with_placeholder(subfilter, cert_der, text):
    """A classic PDF whose signature dictionary has a ByteRange and Contents to fill."""
    content = b"BT /F1 18 Tf 72 700 Td (" + text + b") Tj ET"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        b"/Resources << /Font << /F1 6 0 R >> >> /Annots [4 0 R] >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sig1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 7 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /" + subfilter + b" /Cert <" + cert_der.hex().encode() +
        b"> /M (D:20260101120000Z) /ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
        b"0" * (2 * RESERVE) + b"> >>",
    ]
    out = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return out


def der_octets(value):
    n = len(value)
    if n < 0x80:
        return b"\x04" + bytes([n]) + value
    size = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return b"\x04" + bytes([0x80 | len(size)]) + size + value


def signed(work, key, subfilter, cert_der, digest, text=b"Hello PKCS#1 world"):
    pdf = bytearray(pdf_with_placeholder(subfilter, cert_der, text))
    lt = pdf.index(b"/Contents <") + len(b"/Contents ")
    gt = pdf.index(b">", lt) + 1
    ranges = b"0 %d %d %d" % (lt, gt, len(pdf) - gt)
    at = pdf.index(b"0 0000000000 0000000000 0000000000")
    pdf[at:at + 34] = ranges.ljust(34)
    covered = bytes(pdf[:lt]) + bytes(pdf[gt:])
    data = os.path.join(work, "covered.bin")
    with open(data, "wb") as f:
        f.write(covered)
    value = subprocess.run(["openssl", "dgst", "-" + digest, "-sign", key, data], check=True,
                           capture_output=True).stdout
    hexed = der_octets(value).hex().encode()
    pdf[lt + 1:lt + 1 + len(hexed)] = hexed
    return bytes(pdf)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.der")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-outform", "DER",
                        "-out", cert, "-subj", "/CN=PKCS1 Fixture Signer/O=Fixtures", "-days", "7300"], check=True,
                       capture_output=True)
        cert_der = open(cert, "rb").read()
        files = {
            "rsa-sha1.pdf": signed(work, key, b"adbe.x509.rsa_sha1", cert_der, "sha1"),
            "rsa-sha1-sha256.pdf": signed(work, key, b"adbe.x509.rsa_sha1", cert_der, "sha256"),
            "rsa-sha1-md5.pdf": signed(work, key, b"adbe.x509.rsa_sha1", cert_der, "md5"),
            "unknown-subfilter.pdf": signed(work, key, b"x.unknown.form", cert_der, "sha1"),
        }
        changed = bytearray(files["rsa-sha1.pdf"])
        at = changed.index(b"Hello PKCS#1 world")
        changed[at] = ord("J")
        files["rsa-sha1-changed.pdf"] = bytes(changed)
        for name, data in files.items():
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
