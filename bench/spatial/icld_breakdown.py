#!/usr/bin/python3
"""Where the ICLD error of a decoded six-channel file comes from, on the meter's own tiles.

    icld_breakdown.py ORIGINAL.wav DECODED.wav [--max-hz 16500] [--by-depth]

Takes the tiles of ../shared/tools/spatial.py (same delay search, bands, selection and clamping)
and splits the squared ICLD error by how far L lies below the loudest channel of the tile, by
channel and by band; each row gives the share of the file's squared error, the tile count and
the RMS error of the class, so that the classes that dominate the file's figure stand out.
--by-depth adds, per class of L's depth, the share and bias of each band, the level error of L
and of the loudest channel per band (after the meter's one global gain), and for L far down the
error by each channel's own difference against L: it tells a level the range of the cues forced
up (L and the quiet channels too loud together, the loudest too soft) from leakage in the
synthesis (L alone too loud).
"""
import argparse
import os
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(ROOT), "shared", "tools"))
from spatial import band_edges, band_levels, find_delay, read_wav  # noqa: E402

NAMES = ["L", "R", "C", "LFE", "Ls", "Rs"]
L_CLASSES = [(0, 12), (12, 24), (24, 40), (40, 1000)]


def tiles(orig, decoded, max_hz):
    xo, fs = read_wav(orig)
    xd, _ = read_wav(decoded)
    delay, _, _ = find_delay(xo, xd, 10000)
    ao, ad = (0, delay) if delay >= 0 else (-delay, 0)
    n = min(len(xo) - ao, len(xd) - ad)
    edges = band_edges(fs, 1024)
    lo = band_levels(xo[ao:ao + n], fs, edges, 1024, 576)
    ld = band_levels(xd[ad:ad + n], fs, edges, 1024, 576)
    keep = sum(1 for e in edges if min(e * fs / 1024, fs / 2) <= max_hz + 1e-6)
    return lo[:, :keep], ld[:, :keep]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("orig")
    ap.add_argument("decoded")
    ap.add_argument("--max-hz", type=float, default=16500.0)
    ap.add_argument("--by-depth", action="store_true", help="split each class of L's depth further")
    a = ap.parse_args()
    lo, ld = tiles(a.orig, a.decoded, a.max_hz)
    loud = lo.max(axis=0, keepdims=True)
    sel = (lo >= loud - 40) & (lo > -70)
    below = (loud[0] - lo[0])  # how far L lies below the loudest channel, per band and tile
    rows = []
    for c in range(1, 6):
        io = np.clip(lo[c] - lo[0], -24, 24)
        idd = np.clip(ld[c] - ld[0], -24, 24)
        e = idd - io
        m = sel[c]
        rows.append((c, e, m))
    total = sum(float(np.sum(e[m] ** 2)) for _, e, m in rows)
    count = sum(int(np.sum(m)) for _, _, m in rows)
    print("ICLD RMS %.2f dB over %d tiles" % (np.sqrt(total / max(count, 1)), count))

    def line(label, sq, n, bias):
        print("  %-22s %5.1f %% of the error  %6d tiles  RMS %5.2f  bias %+5.2f"
              % (label, 100 * sq / total, n, np.sqrt(sq / max(n, 1)), bias))

    print("by how far L lies below the loudest channel:")
    for lo_db, hi_db in L_CLASSES:
        sq, n, s = 0.0, 0, 0.0
        for _, e, m in rows:
            mm = m & (below >= lo_db) & (below < hi_db)
            sq += float(np.sum(e[mm] ** 2))
            n += int(np.sum(mm))
            s += float(np.sum(e[mm]))
        line("L %d..%d dB down" % (lo_db, hi_db), sq, n, s / max(n, 1))
    print("by channel:")
    for c, e, m in rows:
        line(NAMES[c], float(np.sum(e[m] ** 2)), int(np.sum(m)), float(np.mean(e[m])) if m.any() else 0.0)
    print("by band (RMS; share of the error):")
    nb = lo.shape[1]
    out = []
    for b in range(nb):
        sq = sum(float(np.sum(e[b][m[b]] ** 2)) for _, e, m in rows)
        n = sum(int(np.sum(m[b])) for _, _, m in rows)
        out.append("%d:%.1f/%.0f%%" % (b, np.sqrt(sq / max(n, 1)), 100 * sq / total))
    print("  " + " ".join(out))
    if a.by_depth:
        by_depth(lo, ld, sel, below, rows, total)


def by_depth(lo, ld, sel, below, rows, total):
    nb = lo.shape[1]
    err = np.clip(ld - lo, -60, 60)
    gain = float(np.median(err[sel]))
    loudest = np.argmax(lo, axis=0)
    loudest_err = np.take_along_axis(err, loudest[None], 0)[0] - gain
    for lo_db, hi_db in L_CLASSES[:3]:
        depth = (below >= lo_db) & (below < hi_db)
        print("L %d..%d dB down, per band (share of the file's error / ICLD bias; level error of L and of the "
              "loudest channel):" % (lo_db, hi_db))
        cells = []
        for b in range(nb):
            sq = sum(float(np.sum(e[b][m[b] & depth[b]] ** 2)) for _, e, m in rows)
            n = sum(int(np.sum(m[b] & depth[b])) for _, _, m in rows)
            if n == 0:
                continue
            bias = sum(float(np.sum(e[b][m[b] & depth[b]])) for _, e, m in rows) / n
            ml = sel[0, b] & depth[b]
            level_l = float(np.mean(err[0, b][ml]) - gain) if ml.any() else float("nan")
            level_top = float(np.mean(loudest_err[b][depth[b]])) if depth[b].any() else float("nan")
            cells.append("%d:%.0f%%/%+.1f L%+.1f top%+.1f" % (b, 100 * sq / total, bias, level_l, level_top))
        for i in range(0, len(cells), 5):
            print("  " + "  ".join(cells[i:i + 5]))
    print("L 24..40 dB down, by each channel's own difference against L:")
    for lo_d, hi_d in ((-100, 0), (0, 10), (10, 18), (18, 24), (24, 30), (30, 100)):
        sq, n, s, lv = 0.0, 0, 0.0, 0.0
        for c, e, m in rows:
            diff = lo[c] - lo[0]
            mm = m & (below >= 24) & (below < 40) & (diff >= lo_d) & (diff < hi_d)
            sq += float(np.sum(e[mm] ** 2))
            n += int(np.sum(mm))
            s += float(np.sum(e[mm]))
            lv += float(np.sum(err[c][mm] - gain))
        if n:
            print("  %+4d..%+4d dB: %5.1f %% of the error  %6d tiles  RMS %5.2f  bias %+5.2f  level %+5.2f"
                  % (lo_d, hi_d, 100 * sq / total, n, np.sqrt(sq / n), s / n, lv / n))


if __name__ == "__main__":
    main()
