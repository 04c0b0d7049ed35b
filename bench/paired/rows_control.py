"""Rows of the viewer control and the desktop client (step "control").

- the client (vantor) from start to its first painted page, told to quit once that page is on
  the screen (VANTOR_QUIT_AFTER_FIRST_PAINT), against `mutool draw` of that page;
- a page in the script host: the control created, a 1-page PDF opened, the page grabbed to a
  PNG, against `mutool draw` of that page;
- the control scrolling a 200-page PDF page by page, each page painted on the (offscreen)
  screen, against `mutool draw` of all its pages with no output file (it renders each page and
  writes nothing, as a screen keeps nothing).

Both programs run on Qt's offscreen platform, so a row measures the work, not a display server.
The control and the signature pad's driver (which the control looks for when it starts) are
registered in the bench's private registry first, as the installer does.
"""
import os
import subprocess
import sys

import paired

# The resolution at which mutool draws: the control shows a page at 100 % of a 96 dpi screen.
DPI = "96"


def write_pages(path, count):
    """A PDF of `count` pages of text (a title and 40 lines each), one content stream per page."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    kids = []
    for i in range(count):
        page, content = 4 + 2 * i, 5 + 2 * i
        kids.append(b"%d 0 R" % page)
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                      b"/Contents %d 0 R >>" % content)
        text = b"BT /F1 18 Tf 72 760 Td (Contract of sale, page %d) Tj ET\n" % (i + 1) + b"".join(
            b"BT /F1 10 Tf 72 %d Td (Line %d of the terms the parties agree to.) Tj ET\n" % (740 - 14 * j, j)
            for j in range(40))
        objs[content] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % count
    size = max(objs) + 1
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for num in sorted(objs):
            offsets[num] = f.tell()
            f.write(b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for num in range(1, size):
            f.write(b"%010d 00000 n \n" % offsets[num])
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))


def register(b):
    env = b.env
    env["QT_QPA_PLATFORM"] = "offscreen"
    for lib in ("libTessarin.so", "libvemo_sigpad.so"):
        r = subprocess.run(b.ours("regsvr", os.path.join(b.bin, lib)), env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        if r.returncode != 0:
            sys.exit("paired: regsvr %s failed:\n%s" % (lib, r.stdout.decode(errors="replace")))


def script(b, name, text):
    path = b.path(name)
    with open(path, "w") as f:
        f.write(text)
    return path


def control(b):
    register(b)
    one = b.path("one-page.pdf")
    paired.write_pdf(one, 0)
    many = b.path("pages-200.pdf")
    write_pages(many, 200)

    # 1. The desktop client, from its start to the first page on its screen.
    first = dict(b.env, VANTOR_QUIT_AFTER_FIRST_PAINT="1")
    saved, b.env = b.env, first
    try:
        b.pair("client start to first painted page", b.ours("vantor", one),
               ["mutool", "draw", "-q", "-r", DPI, "-o", b.path("peer.png"), one, "1"], 2.0,
               peer_name="mutool draw")
    finally:
        b.env = saved

    # 2. A page in the script host: the control made, the document opened, the page grabbed.
    grab = script(b, "grab.js", """
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
if (c.Pdf_Open_path(%r) !== 0) host.exit(3);
host.exit(host.screenshot(%r) ? 0 : 4);
""" % (one, b.path("grab.png")))
    b.pair("script host: control, 1-page PDF, grab", b.ours("scripthost", grab),
           ["mutool", "draw", "-q", "-r", DPI, "-o", b.path("peer.png"), one, "1"], 2.5, peer_name="mutool draw")

    # 3. Scrolling: every page of 200 turned to and painted on the shown page.
    scroll = script(b, "scroll.js", """
var c = host.embed("TESSARIN.TessarinCtrl.1");
host.place(c, 0, 0, 800, 600);
if (c.Pdf_Open_path(%r) !== 0) host.exit(3);
host.sleep(0);
var n = c.Pdf_GetPageCount();
for (var i = 1; i < n; i++) {
  c.Pdf_PageDown();
  host.sleep(0);
}
host.exit(n === 200 && c.Pdf_GetPageNum() === 200 ? 0 : 4);
""" % many)
    b.pair("control: scroll 200 pages", b.ours("scripthost", scroll, "--show"),
           ["mutool", "draw", "-q", "-r", DPI, many], 1.5, peer_name="mutool draw (no output)")


STEPS = [("control", control)]
