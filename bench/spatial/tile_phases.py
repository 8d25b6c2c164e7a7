#!/usr/bin/python3
"""The meter's two headline figures at several tile phases, to tell a real gain from a shifted one.

    tile_phases.py ORIGINAL.wav DECODED.wav [--shifts 0,144,288,432] [--max-hz 16500]

../shared/tools/spatial.py lays its tiles (hop 576) at one fixed phase against the file, which
falls 128 samples before the centres of the blocks our synthesis applies its cues to. A change
that only moves where the decoded levels fit best wins at that phase and loses at others. This
script cuts the same number of samples off the start of both files (the delay search and
everything else as in the meter) so that the tiles fall at other phases, and prints
lvl_rms_gc_db / icld_rms_db for each and their mean; a real improvement lowers the mean and
every phase alike.
"""
import argparse
import os
import sys
import types

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(ROOT), "shared", "tools"))
import spatial  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("orig")
    ap.add_argument("decoded")
    ap.add_argument("--shifts", default="0,144,288,432", help="samples cut off the start of both files")
    ap.add_argument("--max-hz", type=float, default=16500.0)
    a = ap.parse_args()
    xo, fs = spatial.read_wav(a.orig)
    xd, _ = spatial.read_wav(a.decoded)
    delay, _, _ = spatial.find_delay(xo, xd, 10000)
    print_phases(xo, xd, fs, delay, a.shifts, a.max_hz)


def print_phases(xo, xd, fs, delay, shifts, max_hz, nfft=1024, hop=576):
    """Prints the meter's level and ICLD figures with SHIFTS (comma-separated) samples cut off the
    start of both signals, and their mean."""
    args = types.SimpleNamespace(delay=delay, max_delay=10000, nfft=nfft, hop=hop, floor=-70.0, range=40.0,
                                 clamp=60.0, icld_range=24.0, band_rule="codec", edges=None, max_hz=max_hz)
    figures = []
    for s in [int(v) for v in shifts.split(",")]:
        ov = spatial.analyse(xo[s:], xd[s:], fs, args)["overall"]
        figures.append((ov["lvl_rms_gc_db"], ov["icld_rms_db"]))
        print("cut %4d: %5.2f / %5.2f" % (s, *figures[-1]))
    print("mean    : %5.2f / %5.2f" % tuple(np.mean(figures, axis=0)))

if __name__ == "__main__":
    main()
