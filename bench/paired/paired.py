#!/usr/bin/env python3
"""Whole commands against their peers, as users run them, in one run.

    python3 bench/paired/paired.py BUILD [--reps N] [--sizes 1,50,200] [--only WORD] [--markdown]

Each pair (our command, the peer's command) runs N times (at least 5) interleaved, the order
swapped every round, so that a busy machine slows both alike; the table gives min, median and
max of wall time for both, the ratio of the medians, the goal, and two memory figures of our
process: its own memory (the peak of anonymous RSS, sampled from /proc while it runs) and its
peak RSS (which also counts the mapped input and libraries). Everything is made in a private
folder under $TMPDIR (or /tmp) and removed at the end, whatever happens.

Peers: `mutool draw` (render), `pdfsig -add-signature` with the same RSA key in an NSS
database (seal; poppler has no SM2, so SM2 sealing is held against the RSA peer), `cp` plus
`openssl dgst -sha256` (sealing a signed file, which appends without rewriting: one copy and
one hash is the floor), `pdfsig` (verify) and `openssl dgst -sha256` (verify ten seals: one
hash of the file is the floor), `mutool -v` (start-up), and OpenSSL's raw SM2 verification
rate (seal-format verification, from sealformat_verify_bench). Rows kept in rows_*.py beside
this file (the viewer control, the client, more render cases) join in the same run.
"""
import argparse
import datetime
import json
import os
import platform
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
MB = 1000 * 1000
NSS_NICK = "vemo"


def anon_kib(pid):
    """The process's anonymous resident memory now, in KiB (0 once it is gone)."""
    try:
        with open("/proc/%d/status" % pid, "rb") as f:
            for line in f:
                if line.startswith(b"RssAnon:"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def run(argv, env=None, stdout=subprocess.DEVNULL, sample=False):
    """Runs one command; returns (seconds, peak resident KiB, peak anonymous KiB, exit status).
    The anonymous peak is sampled every millisecond while the process runs (when `sample`)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdout=stdout, stderr=subprocess.DEVNULL)
    peak = [0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak[0] = max(peak[0], anon_kib(p.pid))
            done.wait(0.001)

    watcher = threading.Thread(target=watch, daemon=True) if sample else None
    if watcher:
        watcher.start()
    _, status, ru = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - t0
    done.set()
    if watcher:
        watcher.join()
    p.returncode = os.waitstatus_to_exitcode(status)
    return seconds, ru.ru_maxrss, peak[0], p.returncode


def machine():
    """One line on where the figures come from."""
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
        with open("/proc/meminfo") as f:
            mem = int(f.readline().split()[1]) // (1024 * 1024)
    except (OSError, ValueError, IndexError):
        mem = 0
    return "%s, %d cores, %d GiB, %s %s" % (cpu or platform.processor() or "unknown CPU", os.cpu_count() or 0,
                                           mem, platform.system(), platform.release())


def must(argv, env=None):
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        sys.exit("paired: %s failed (%d):\n%s" % (" ".join(argv), r.returncode, r.stdout.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


def write_pdf(path, bulk):
    """A one-page PDF with a few lines of text and `bulk` incompressible bytes in a stream that
    the page refers to (as PieceInfo data) but does not draw: size without render work."""
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> "
           b"/Contents 4 0 R /PieceInfo << /Bench << /Private 6 0 R >> >> >>",
        5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }
    text = b"BT /F1 18 Tf 72 760 Td (Contract of sale) Tj ET\n" + b"".join(
        b"BT /F1 10 Tf 72 %d Td (Line %d of the terms the parties agree to.) Tj ET\n" % (740 - 14 * i, i)
        for i in range(40))
    objs[4] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
    rng = random.Random(42)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for num in (1, 2, 3, 4, 5):
            offsets[num] = f.tell()
            f.write(b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n")
        offsets[6] = f.tell()
        f.write(b"6 0 obj\n<< /Length %d >>\nstream\n" % bulk)
        left = bulk
        while left > 0:
            n = min(left, 1 << 20)
            f.write(rng.randbytes(n))
            left -= n
        f.write(b"\nendstream\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 7\n0000000000 65535 f \n")
        for num in range(1, 7):
            f.write(b"%010d 00000 n \n" % offsets[num])
        f.write(b"trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref)


class Bench:
    def __init__(self, build, work, reps):
        self.bin = os.path.join(os.path.abspath(build), "bin")
        self.work = work
        self.reps = max(5, reps)
        self.rows = []
        self.pin = "%08d" % random.SystemRandom().randrange(10 ** 8)
        env = dict(os.environ)
        for k, sub in (("HOME", "home"), ("XDG_RUNTIME_DIR", "run"), ("XDG_CONFIG_HOME", "config"),
                       ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
            env[k] = os.path.join(work, sub)
            os.makedirs(env[k], mode=0o700, exist_ok=True)
        env["VEMO_REGISTRY"] = os.path.join(work, "registry")
        env["VEMO_DEVICE"] = os.path.join(work, "device")
        env["VEMO_PIN"] = self.pin
        env["TMPDIR"] = work
        self.env = env
        self.nss = "sql:" + os.path.join(work, "nss")

    def path(self, name):
        return os.path.join(self.work, name)

    def ours(self, tool, *args):
        return [os.path.join(self.bin, tool)] + list(args)

    def setup_device(self):
        must(["bash", os.path.join(SOURCE, "scripts", "make-device.sh"), self.env["VEMO_DEVICE"], self.pin,
              "--no-tsa"], env=self.env)
        os.makedirs(self.path("nss"), mode=0o700)
        must(["certutil", "-N", "-d", self.nss, "--empty-password"], env=self.env)
        cert = os.path.join(self.env["VEMO_DEVICE"], "certs", "rsa-signer")
        env = dict(self.env, PAIRED_PIN=self.pin)
        must(["openssl", "pkcs12", "-export", "-inkey", os.path.join(cert, "key.p8"), "-passin", "env:PAIRED_PIN",
              "-in", os.path.join(cert, "cert.pem"), "-name", NSS_NICK, "-out", self.path("k.p12"), "-passout",
              "pass:paired"], env=env)
        must(["pk12util", "-i", self.path("k.p12"), "-d", self.nss, "-W", "paired"], env=self.env)
        # pdfsig then trusts the demo root, as the kernel trusts the device's roots.
        must(["certutil", "-A", "-d", self.nss, "-n", "demo-roots", "-t", "C,C,C", "-i",
              os.path.join(self.env["VEMO_DEVICE"], "ca.pem")], env=self.env)

    def seal(self, src, out, cert="rsa-signer"):
        return self.ours("seal_file", "seal", src, out, "--cert", cert, "--x", "300", "--y", "400")

    def pdfsig_add(self, src, out):
        return ["pdfsig", "-add-signature", "-nssdir", self.nss, "-nick", NSS_NICK, "-digest", "SHA256", src, out]

    def pdfsig_check(self, src):
        return ["pdfsig", "-nssdir", self.nss, "-no-ocsp", src]

    def sealed_copy(self, src, name, seals):
        """src sealed `seals` times in a row (RSA), each seal its own incremental update."""
        cur = src
        for i in range(seals):
            out = self.path("%s-%d.pdf" % (name, i + 1))
            must(self.seal(cur, out) + ["--x", str(80 + 45 * i)], env=self.env)
            cur = out
        return cur

    def pair(self, label, ours, peer, goal, reps=None, peer_name="", check_ours=0, anon_goal_mib=None):
        """Runs `ours` and `peer` in turns; the goal is on the ratio of the medians, and, where
        `anon_goal_mib` is given, on the peak of our own (anonymous) memory too."""
        reps = max(5, reps or self.reps)
        a, b, rss, anon = [], [], 0, 0
        for i in range(reps):
            order = (0, 1) if i % 2 == 0 else (1, 0)
            for which in order:
                if which == 0:
                    s, kb, akb, rc = run(ours, env=self.env, sample=True)
                    if rc != check_ours:
                        sys.exit("paired: %s: our command answered %d: %s" % (label, rc, " ".join(ours)))
                    a.append(s)
                    rss, anon = max(rss, kb), max(anon, akb)
                else:
                    s, _, _, _ = run(peer, env=self.env)
                    b.append(s)
        self.add(label, [x * 1000 for x in a], [x * 1000 for x in b], goal, peer_name, rss, anon, anon_goal_mib)

    def add(self, label, ours_ms, peer_ms, goal, peer_name, rss_kb=0, anon_kb=0, anon_goal_mib=None, ratio=None):
        """One row from the times (ms) of each round; `ratio` overrides the ratio of the medians
        (the rate row)."""
        mo, mp = statistics.median(ours_ms), statistics.median(peer_ms)
        ratio = ratio if ratio is not None else mo / mp
        met = ratio <= goal and (anon_goal_mib is None or anon_kb / 1024.0 <= anon_goal_mib)
        row = dict(label=label, ours=mo, ours_min=min(ours_ms), ours_max=max(ours_ms), peer=mp,
                   peer_min=min(peer_ms), peer_max=max(peer_ms), ratio=ratio, goal=goal, peer_name=peer_name,
                   rss_mib=rss_kb / 1024.0, anon_mib=anon_kb / 1024.0, anon_goal=anon_goal_mib, met=met,
                   rounds=len(ours_ms))
        self.rows.append(row)
        print("  %-46s %8.1f ms [%.1f-%.1f] %8.1f ms [%.1f-%.1f] %6.2fx  (goal <= %.2fx%s, %s)%s" % (
            label, mo, row["ours_min"], row["ours_max"], mp, row["peer_min"], row["peer_max"], ratio, goal,
            ", own memory <= %d MiB" % anon_goal_mib if anon_goal_mib is not None else "",
            "met" if met else "MISSED",
            "  own %.0f MiB, peak RSS %.0f MiB" % (row["anon_mib"], row["rss_mib"]) if rss_kb else ""),
            flush=True)

    # ------------------------------------------------------------------ the pairs
    def render(self):
        page = self.path("render.pdf")
        write_pdf(page, 0)
        for dpi in ("96", "150"):
            self.pair("render page 1 at %s dpi to PNG" % dpi,
                      self.ours("render_page", page, self.path("ours.png"), "1", dpi),
                      ["mutool", "draw", "-q", "-r", dpi, "-o", self.path("peer.png"), page, "1"], 1.05,
                      peer_name="mutool draw")

    def startup(self):
        # No work: the usage text. What is measured is loading and starting the program.
        self.pair("start-up seal_file (no work)", self.ours("seal_file"), ["mutool", "-v"], 1.1,
                  reps=self.reps * 3, peer_name="mutool -v", check_ours=2)
        self.pair("start-up render_page (no work)", self.ours("render_page"), ["mutool", "-v"], 1.1,
                  reps=self.reps * 3, peer_name="mutool -v", check_ours=2)

    def sealing(self, sizes):
        for mb in sizes:
            src = self.path("in-%d.pdf" % mb)
            write_pdf(src, mb * MB)
            for cert, short in (("rsa-signer", "RSA"), ("sm2-signer", "SM2")):
                # Sealing an unsigned file rewrites it: time against pdfsig, which rewrites too,
                # and our own memory flat whatever the size.
                self.pair("seal %s %d MB, unsigned input" % (short, mb), self.seal(src, self.path("out.pdf"), cert),
                          self.pdfsig_add(src, self.path("peer.pdf")), 0.6 if mb >= 200 else 0.8,
                          peer_name="pdfsig -add-signature",
                          anon_goal_mib=64)
            signed = self.sealed_copy(src, "signed-%d" % mb, 1)
            for cert, short in (("rsa-signer", "RSA"), ("sm2-signer", "SM2")):
                self.pair("seal %s %d MB, signed input" % (short, mb), self.seal(signed, self.path("out.pdf"), cert),
                          ["sh", "-c", 'cp "$0" "$1" && openssl dgst -sha256 "$1"', signed, self.path("peer.pdf")],
                          1.3 if mb >= 200 else 1.5, peer_name="cp + openssl dgst -sha256", anon_goal_mib=64)
            os.remove(signed)
            for f in ("out.pdf", "peer.pdf"):
                if os.path.exists(self.path(f)):
                    os.remove(self.path(f))
            if mb not in (1, 50):
                os.remove(src)

    def verify(self):
        for mb in (1, 50):
            src = self.path("in-%d.pdf" % mb)
            if not os.path.exists(src):
                write_pdf(src, mb * MB)
            last = None
            done = 0
            for n in (1, 5, 10):
                last = self.sealed_copy(last or src, "v%d-%d" % (mb, done), n - done)
                done = n
                self.pair("verify %d seal(s), %d MB" % (n, mb), self.ours("seal_file", "check", last),
                          self.pdfsig_check(last), 1.0 if n == 1 and mb == 1 else 0.8, peer_name="pdfsig")
                if n == 10 and mb == 50:
                    self.pair("verify 10 seals, 50 MB, against one hash", self.ours("seal_file", "check", last),
                              ["openssl", "dgst", "-sha256", last], 2.0, peer_name="openssl dgst -sha256")

    def sealformat(self):
        exe = os.path.join(self.bin, "sealformat_verify_bench")
        if not os.path.exists(exe):
            print("  (sealformat_verify_bench not built: seal-format verification skipped)")
            return
        # Both benchmarks run in turns, once a round, as the pairs do.
        times = {"BM_SesSignatureFullVerify": [], "BM_OpensslRawSm2Verify": []}
        for _ in range(self.reps):
            out = subprocess.run([exe, "--benchmark_filter=BM_OpensslRawSm2Verify|BM_SesSignatureFullVerify",
                                  "--benchmark_format=json", "--benchmark_min_time=0.3"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
            for b in json.loads(out)["benchmarks"]:
                rate = b.get("verifies/s", b.get("signatures/s", 0.0))
                if b["name"] in times and rate > 0:
                    times[b["name"]].append(1000.0 / rate)
        ours, peer = times["BM_SesSignatureFullVerify"], times["BM_OpensslRawSm2Verify"]
        if len(ours) != self.reps or len(peer) != self.reps:
            print("  (seal-format verification did not run)")
            return
        # A rate goal: our rate at least half of OpenSSL's, i.e. our time a verify at most 2x its time.
        self.add("seal-format verification (SM2, ms a verify)", ours, peer, 2.0, "openssl raw SM2 verify")

    def markdown(self):
        lines = ["Run of %s on %s; %d rounds a row (start-up rows %d)." % (
                     datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"), machine(),
                     self.reps, self.reps * 3), "",
                 "| what | ours ms: median (min-max) | peer ms: median (min-max) | peer | ratio | goal | met "
                 "| own memory MiB | peak RSS MiB |",
                 "|---|---:|---:|---|---:|---:|---|---:|---:|"]
        for r in self.rows:
            spread = lambda m, lo, hi: ("%.2f (%.2f-%.2f)" if m < 10 else "%.1f (%.1f-%.1f)") % (m, lo, hi)
            goal = "<= %.2fx" % r["goal"] + (", <= %d MiB" % r["anon_goal"] if r["anon_goal"] is not None else "")
            lines.append("| %s | %s | %s | %s | %.2fx | %s | %s | %s | %s |" % (
                r["label"], spread(r["ours"], r["ours_min"], r["ours_max"]),
                spread(r["peer"], r["peer_min"], r["peer_max"]), r["peer_name"], r["ratio"], goal,
                "yes" if r["met"] else "**no**", "%.0f" % r["anon_mib"] if r["rss_mib"] else "",
                "%.0f" % r["rss_mib"] if r["rss_mib"] else ""))
        return "\n".join(lines)


def extra_steps(bench):
    """Rows kept beside this file: every rows_*.py names its steps in STEPS, a list of
    (name, function of the Bench)."""
    import importlib.util
    steps = []
    for name in sorted(os.listdir(HERE)):
        if name.startswith("rows_") and name.endswith(".py"):
            spec = importlib.util.spec_from_file_location(name[:-3], os.path.join(HERE, name))
            mod = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(mod)
            steps += [(step, (lambda f: lambda: f(bench))(fn)) for step, fn in mod.STEPS]
    return steps


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--reps", type=int, default=7, help="rounds a row (5 or more)")
    ap.add_argument("--sizes", default="1,50,200", help="sealing input sizes in MB")
    ap.add_argument("--only", default="", help="comma list of: render,startup,seal,verify,sealformat and the steps of rows_*.py")
    ap.add_argument("--markdown", action="store_true", help="also print the table in Markdown")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    # Stopped from outside, it still removes its folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("paired: stopped"))
    work = tempfile.mkdtemp(prefix="vemo-paired-", dir=os.environ.get("TMPDIR") or None)
    try:
        b = Bench(args.build, work, args.reps)
        b.setup_device()
        print("paired runs on %s, %d rounds each: ours median [min-max], peer median [min-max], ratio of the "
              "medians (the seal-format row compares rates):" % (machine(), b.reps), flush=True)
        steps = [("render", b.render), ("startup", b.startup),
                 ("seal", lambda: b.sealing([int(s) for s in args.sizes.split(",") if s])),
                 ("verify", b.verify), ("sealformat", b.sealformat)]
        steps += extra_steps(b)
        for name, step in steps:
            if not only or name in only:
                step()
        missed = [r for r in b.rows if not r["met"]]
        print("%d of %d goals met" % (len(b.rows) - len(missed), len(b.rows)))
        if args.markdown:
            print()
            print(b.markdown())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
