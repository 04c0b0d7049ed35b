#!/usr/bin/env python3
"""Writes tsa-roots.pem: the top certificate of every time-stamp authority whose document time
stamp (SubFilter ETSI.RFC3161) one of these files holds, as a user who trusts those authorities
would list them. For each document time stamp the token's certificates are read with
`openssl pkcs7 -print_certs`; the top of each chain (a self-signed certificate, or the last one
whose issuer the token does not carry) is kept, each once.

    python3 make-tsa-roots.py > tsa-roots.pem    (run in this folder)
"""
import glob
import re
import subprocess
import sys


def tokens(data):
    for m in re.finditer(rb"/ETSI\.RFC3161", data):
        start = data.rfind(b" obj", 0, m.start())
        end = data.find(b"endobj", m.start())
        c = re.search(rb"/Contents\s*<([0-9A-Fa-f\s]+)>", data[start:end])
        if c:
            yield bytes.fromhex(re.sub(rb"\s", b"", c.group(1)).decode())


def certs(token):
    pem = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-print_certs"], input=token.rstrip(b"\0"),
                         capture_output=True).stdout.decode()
    return re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----", pem, re.S)


def name(pem, which):
    out = subprocess.run(["openssl", "x509", "-noout", "-" + which, "-nameopt", "RFC2253"], input=pem.encode(),
                         capture_output=True).stdout.decode()
    return out.split("=", 1)[1].strip() if "=" in out else ""


kept = {}
for path in sorted(glob.glob("*.pdf")):
    for token in tokens(open(path, "rb").read()):
        chain = certs(token)
        subjects = {name(c, "subject") for c in chain}
        for c in chain:
            subject, issuer = name(c, "subject"), name(c, "issuer")
            if subject == issuer or issuer not in subjects:
                kept.setdefault(c, (subject, path))
for pem, (subject, path) in kept.items():
    sys.stdout.write("# %s (from %s)\n%s\n" % (subject, path, pem))
