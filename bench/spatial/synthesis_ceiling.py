#!/usr/bin/python3
"""What the synthesis can reach with perfect cues: exact levels per block through its structure.

    synthesis_ceiling.py ORIGINAL.wav STEREO.wav [--shifts 0,144,288,432] [--max-hz 16500] [--out X.wav]

STEREO.wav is the down-mix a Velmora file carries, decoded with `velmora_decoder IN.mp3 STEREO.wav
--stereo --float`. Each output channel is rebuilt the way the decoder rebuilds it (1024-sample
blocks every 576 samples under the taper window, one gain per cue band on the L, R or L + R
spectrum of the down-mix, the LFE in the lowest band only, overlap-add), but each gain is the
original channel's own band power on that block against the base's: no level grid, no +-24 dB
range, no writer's trade. The blocks sit where the decoder puts them (128 samples after the
meter's tile grid). The meter's two figures are printed at the tile phases of tile_phases.py.

Where this stays above what velmora_encoder + velmora_decoder reach, the limit lies in the
synthesis (one gain per band and block, the cross-fade between blocks, each channel carrying
the fluctuations of its base) and not in the cues; the spread over tile phases shows how much
of it is the time between the blocks.
"""
import argparse
import os
import struct
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(ROOT), "shared", "tools"))
import spatial  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tile_phases import print_phases  # noqa: E402

BLOCK, HOP, OVERLAP = 1024, 576, 448
BLOCK_PHASE = 128  # our blocks start this far after the meter's tiles
BASE_OF = [0, 1, 2, 2, 0, 1]  # L R C LFE Ls Rs from the down-mix's left, right or their sum


def taper_window():
    w = np.ones(BLOCK)
    n = np.arange(OVERLAP)
    w[:OVERLAP] = np.sin(np.pi * n / (2 * OVERLAP))
    w[HOP:] = np.sin(np.pi * (OVERLAP + n) / (2 * OVERLAP))
    return w


def align(xo, xm):
    """The down-mix moved onto the original's time line (cross-correlation of the channel sums)."""
    delay, _, _ = spatial.find_delay(xo, xm, 10000)
    xm = xm[delay:] if delay >= 0 else np.concatenate([np.zeros((-delay, xm.shape[1])), xm])
    n = min(len(xo), len(xm))
    return xo[:n], xm[:n]


def synthesise(xo, xm, fs):
    w = taper_window()
    edges = spatial.band_edges(fs, BLOCK)
    starts = [0] + edges[:-1]
    widths = np.diff([0] + edges)
    out = np.zeros((len(xo) + BLOCK, 6))
    for s in range(BLOCK_PHASE, len(xo) - BLOCK, HOP):
        mix = np.fft.rfft(xm[s:s + BLOCK] * w[:, None], axis=0)
        orig = np.fft.rfft(xo[s:s + BLOCK] * w[:, None], axis=0)
        bases = [mix[:, 0], mix[:, 1], mix[:, 0] + mix[:, 1]]
        want = np.add.reduceat(np.abs(orig) ** 2, starts, axis=0)
        for c in range(6):
            base = bases[BASE_OF[c]]
            have = np.add.reduceat(np.abs(base) ** 2, starts)
            gain = np.repeat(np.sqrt(want[:, c] / (have + 1e-20)), widths)
            if c == 3:
                gain[edges[0]:] = 0.0
            out[s:s + BLOCK, c] += np.fft.irfft(base * gain, BLOCK) * w
    return out[:len(xo)]


def write_float_wav(path, x, rate):
    data = np.asarray(x, "<f4").tobytes()
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 3, x.shape[1], rate, rate * 4 * x.shape[1], 4 * x.shape[1], 32))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("orig")
    ap.add_argument("stereo")
    ap.add_argument("--shifts", default="0,144,288,432", help="samples cut off the start of both files")
    ap.add_argument("--max-hz", type=float, default=16500.0)
    ap.add_argument("--out", help="also write the rebuilt six channels (float WAV)")
    a = ap.parse_args()
    xo, fs = spatial.read_wav(a.orig)
    xm, _ = spatial.read_wav(a.stereo)
    if xo.shape[1] != 6 or xm.shape[1] != 2:
        raise SystemExit("need a six-channel original and a two-channel down-mix")
    xo, xm = align(xo, xm)
    xd = synthesise(xo, xm, fs)
    if a.out:
        write_float_wav(a.out, xd, fs)
    print_phases(xo, xd, fs, 0, a.shifts, a.max_hz, nfft=BLOCK, hop=HOP)

if __name__ == "__main__":
    main()
