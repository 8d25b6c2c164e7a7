#!/usr/bin/python3
"""How close the writer's cues come to the level differences of the original, and where in time.

    cue_accuracy.py BUILD_DIR ORIGINAL.wav [ORIGINAL.wav ...] [--max-hz 16500]

Encodes each file with velmora_encoder, reads the cues back with the decoder's payload reader
(velmora_dump_cues) and compares every cue (level of channel c against L, per cue band and
granule) with the level difference measured on the original at the meter's tiles (1024-point
sine window, band mean-square, the tile selection of spatial.py). The tile is placed at a range
of offsets from the start of the granule the packet describes; the table shows the RMS error per
offset, so that the best fitting offset tells where in time the cues really apply. Then the error
per band at the offset the synthesis uses (the granule's block, centred 64 samples after the
granule's first sample).
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(os.path.dirname(ROOT), "shared", "tools"))
from spatial import band_edges, read_wav  # noqa: E402

CUE_LAG = 4        # analysis frames between a frame's analysis and its packet slot
HOP, NFFT = 576, 1024


def cues(build, wav, work):
    mp3 = os.path.join(work, "c.mp3")
    subprocess.run([os.path.join(build, "encoder", "velmora_encoder"), wav, mp3], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    out = subprocess.run([os.path.join(build, "bench", "spatial", "velmora_dump_cues"), mp3], check=True,
                         stdout=subprocess.PIPE).stdout.decode()
    rows = [list(map(int, line.split())) for line in out.splitlines()]
    levels = np.full((len(rows), 5, 20), np.nan)
    for m, r in enumerate(rows):
        fine = r[8:]
        k = 0
        for p in range(5):
            n = 1 if p == 2 else 20
            levels[m, p, :n] = [3.0 * (v - 8) for v in fine[k:k + n]]
            k += n
    return levels  # [granule, pair, band] dB


def tile_levels(x, starts, edges):
    w = np.sin(np.pi * (np.arange(NFFT) + 0.5) / NFFT)
    out = np.full((len(starts), x.shape[1], len(edges)), -200.0)
    lo = [0] + edges[:-1]
    for i, s in enumerate(starts):
        if s < 0 or s + NFFT > len(x):
            continue
        power = np.abs(np.fft.rfft(x[s:s + NFFT] * w[:, None], axis=0)) ** 2
        bp = np.add.reduceat(power, lo, axis=0)
        out[i] = 10 * np.log10(bp.T / (NFFT * np.sum(w * w)) + 1e-20)
    return out  # [tile, channel, band]


def errors(levels, x, rate, offset, nbands):
    edges = band_edges(rate, NFFT)
    granules = levels.shape[0]
    # Granule m of the stream holds the original's samples from 576 (m - CUE_LAG) on.
    starts = [HOP * (m - CUE_LAG) + offset for m in range(granules)]
    t = tile_levels(x, starts, edges)[:, :, :nbands]
    valid = np.array([s >= 0 and s + NFFT <= len(x) for s in starts])
    loud = t.max(axis=1, keepdims=True)
    sel = (t >= loud - 40) & (t > -70)
    err = []
    per_band = [[] for _ in range(nbands)]
    for c in range(1, 6):
        truth = np.clip(t[:, c] - t[:, 0], -24, 24)
        cue = levels[:, c - 1, :nbands]
        m = sel[:, c] & valid[:, None] & ~np.isnan(cue)
        e = (cue - truth)[m]
        err.append(e)
        for b in range(nbands):
            per_band[b].append((cue[:, b] - truth[:, b])[m[:, b]])
    e = np.concatenate(err)
    return np.sqrt(np.mean(e * e)), [np.sqrt(np.mean(np.concatenate(p) ** 2)) if sum(map(len, p)) else np.nan
                                     for p in per_band]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("wavs", nargs="+")
    ap.add_argument("--max-hz", type=float, default=16500.0)
    a = ap.parse_args()
    offsets = list(range(-768, 257, 64))
    print("%-16s " % "file" + " ".join("%6d" % (o + 512) for o in offsets)
          + "   (tile start re granule start + 512: 0 = centred on the granule's first sample)")
    for wav in a.wavs:
        x, rate = read_wav(wav)
        edges = band_edges(rate, NFFT)
        nbands = sum(1 for e in edges if e * rate / NFFT <= a.max_hz + 1e-6)
        with tempfile.TemporaryDirectory() as work:
            levels = cues(a.build, wav, work)
        row = [errors(levels, x, rate, o, nbands)[0] for o in offsets]
        print("%-16s " % os.path.basename(wav)[:-4] + " ".join("%6.2f" % v for v in row))
        _, bands = errors(levels, x, rate, -448, nbands)
        print("%-16s per band at the block the synthesis uses: %s" % ("", " ".join("%.1f" % v for v in bands)))


if __name__ == "__main__":
    main()
