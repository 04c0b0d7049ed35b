"""Sealing rows beside the harness's own: the own memory of sealing an unsigned 200 MB file.

Own memory is the peak of RssAnon (anonymous resident memory: heap, stacks, private copies),
sampled from /proc/PID/status while the process runs; peak RSS would also count the pages of
the input the process maps or reads, which the page cache holds anyway. The goal is 64 MiB;
pdfsig -add-signature on the same file is printed beside it.
"""
import os
import statistics
import subprocess
import sys
import time

import paired

GOAL_MIB = 64.0


def anon_peak(argv, env):
    """Runs argv; returns (seconds, peak RssAnon KiB, exit status), sampling every millisecond."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    status_path = "/proc/%d/status" % p.pid
    peak = 0
    while p.poll() is None:
        try:
            with open(status_path) as f:
                for line in f:
                    if line.startswith("RssAnon:"):
                        peak = max(peak, int(line.split()[1]))
                        break
        except (OSError, ValueError):
            pass
        time.sleep(0.001)
    return time.perf_counter() - t0, peak, p.returncode


def seal_more(b):
    src = b.path("anon-200.pdf")
    paired.write_pdf(src, 200 * paired.MB)
    ours, peer = [], []
    for i in range(b.reps):
        for which in ((0, 1) if i % 2 == 0 else (1, 0)):
            if which == 0:
                _, kb, rc = anon_peak(b.seal(src, b.path("anon-out.pdf")), b.env)
                if rc != 0:
                    sys.exit("paired: sealing %s answered %d" % (src, rc))
                ours.append(kb / 1024.0)
            else:
                _, kb, _ = anon_peak(b.pdfsig_add(src, b.path("anon-peer.pdf")), b.env)
                peer.append(kb / 1024.0)
    mo, mp = statistics.median(ours), statistics.median(peer)
    row = dict(label="seal RSA 200 MB unsigned: own memory (RssAnon peak, MiB)", ours=mo, peer=mp,
               ratio=mo / GOAL_MIB, goal=1.0, peer_name="pdfsig -add-signature (MiB); goal %.0f MiB" % GOAL_MIB,
               rss_mib=max(ours), met=mo <= GOAL_MIB)
    b.rows.append(row)
    print("  %-44s %9.1f MiB %7.1f MiB  (goal <= %.0f MiB, %s; min %.1f max %.1f)" % (
        "seal RSA 200 MB unsigned, own memory", mo, mp, GOAL_MIB, "met" if row["met"] else "MISSED",
        min(ours), max(ours)), flush=True)
    for f in ("anon-200.pdf", "anon-out.pdf", "anon-peer.pdf"):
        if os.path.exists(b.path(f)):
            os.remove(b.path(f))


STEPS = [("seal-more", seal_more)]
