#!/usr/bin/python3
"""Quality of velmora_resample against sox's `rate -h` on the same tones and sweeps.

For each conversion: pass-band ripple (gain spread of tones up to our pass-band edge), stop-band
attenuation (downward: level of tones between our stop-band edge and the input Nyquist, which
can only come back as aliases; upward: level of the images of pass-band tones), and aliasing (a
sweep over the whole input band: the strongest component away from the sweep's own frequency).

usage: measure.py TOOL [WORKDIR]   (TOOL: the built velmora_resample_tool)
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

CASES = [(96000, 48000), (44100, 48000), (48000, 44100), (22050, 44100), (32000, 44100)]
AMP = 0.5
SEG_SECONDS = 0.25


def engine_edges(fin, fout, bandwidth=24000.0):
    """Pass- and stop-band edges our converter uses for the engine's request."""
    lower_nyq = min(fin, fout) / 2
    cutoff = min(bandwidth, fout // 2, fin // 2)
    width = 0.1 * cutoff
    passe = min(cutoff, lower_nyq - width)
    return passe, passe + width


def run_ours(tool, src, dst, fin, fout):
    subprocess.run([tool, src, dst, str(fin), str(fout), "1"], check=True, stderr=subprocess.DEVNULL)


def run_sox(src, dst, fin, fout):
    raw = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1"]
    subprocess.run(["sox"] + raw + ["-r", str(fin), src] + raw + ["-r", str(fout), dst, "rate", "-h", str(fout)],
                   check=True)


def tone_sequence(freqs, fs):
    n = int(SEG_SECONDS * fs)
    t = np.arange(n) / fs
    return np.concatenate([AMP * np.sin(2 * np.pi * f * t) for f in freqs]).astype(np.float32)


def segment_analysis(y, freqs, fs):
    """Per segment: (gain dB of the tone, level dB of everything else), both re AMP."""
    n = int(SEG_SECONDS * fs)
    guard = n // 5  # skip the switching transients at both ends
    out = []
    for k, f in enumerate(freqs):
        seg = y[k * n + guard:(k + 1) * n - guard].astype(np.float64)
        t = (np.arange(len(seg)) + k * n + guard) / fs
        if f < fs / 2:
            basis = np.stack([np.sin(2 * np.pi * f * t), np.cos(2 * np.pi * f * t), np.ones_like(t)], axis=1)
            coef, *_ = np.linalg.lstsq(basis, seg, rcond=None)
            resid = seg - basis @ coef
            gain = np.hypot(coef[0], coef[1]) / AMP
        else:
            resid, gain = seg, 0.0
        out.append((20 * np.log10(max(gain, 1e-12)),
                    20 * np.log10(max(np.sqrt(2 * np.mean(resid ** 2)) / AMP, 1e-12))))
    return out


def sweep_aliasing(y, fin, fout, seconds):
    """Strongest spectral component away from the sweep frequency, dB re the sweep amplitude."""
    nfft = 4096
    hop = nfft // 4
    win = np.kaiser(nfft, 20.0)  # sidelobes far below what is measured; main lobe excluded below
    wsum = win.sum()
    rate = (fin / 2 - 20.0) / seconds  # Hz per second
    freqs = np.arange(nfft // 2 + 1) * fout / nfft
    worst = -200.0
    for start in range(0, len(y) - nfft, hop):
        tc = (start + nfft / 2) / fout
        if tc < 0.1 or tc > seconds - 0.03:
            continue
        f0 = 20.0 + rate * tc
        # sweep travel inside the frame plus the window's main lobe
        excl = rate * nfft / fout / 2 + 10 * fout / nfft
        mag = np.abs(np.fft.rfft(y[start:start + nfft] * win)) * 2 / wsum / AMP
        if f0 - excl > fout / 2:
            mask = np.ones_like(mag, dtype=bool)  # nothing of the sweep itself may remain
        else:
            mask = np.abs(freqs - f0) > excl
        if mask.any():
            worst = max(worst, 20 * np.log10(max(mag[mask].max(), 1e-12)))
    return worst


def measure(tool, work, fin, fout):
    passe, stope = engine_edges(fin, fout)
    pass_freqs = list(np.linspace(100.0, passe, 24))
    if fin > fout:
        stop_freqs = list(np.linspace(stope + 10, fin / 2 - 10, 16))
    else:
        stop_freqs = list(np.linspace(100.0, fin / 2 - 10, 24))
    sweep_s = 4.0
    t = np.arange(int(sweep_s * fin)) / fin
    sweep = (AMP * np.sin(2 * np.pi * (20.0 * t + (fin / 2 - 20.0) * t * t / (2 * sweep_s)))).astype(np.float32)
    signals = {"pass": (tone_sequence(pass_freqs, fin), pass_freqs),
               "stop": (tone_sequence(stop_freqs, fin), stop_freqs), "sweep": (sweep, None)}
    result = {}
    for who, runner in (("velmora", lambda s, d: run_ours(tool, s, d, fin, fout)),
                        ("sox -h", lambda s, d: run_sox(s, d, fin, fout))):
        row = {}
        for name, (x, freqs) in signals.items():
            src = os.path.join(work, f"{name}_{fin}.f32")
            dst = os.path.join(work, f"{name}_{fin}_{fout}.f32")
            x.tofile(src)
            runner(src, dst)
            y = np.fromfile(dst, dtype=np.float32)
            if name == "pass":
                gains = [g for g, _ in segment_analysis(y, freqs, fout)]
                row["ripple"] = max(gains) - min(gains)
            elif name == "stop":
                a = segment_analysis(y, freqs, fout)
                if fin > fout:
                    row["stop"] = -max(max(g for g, _ in a), max(r for _, r in a))
                else:
                    row["stop"] = -max(r for _, r in a)
            else:
                row["alias"] = -sweep_aliasing(y, fin, fout, sweep_s)
        result[who] = row
    return passe, stope, result


def main():
    tool = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="resample-measure-")
    os.makedirs(work, exist_ok=True)
    print(f"{'conversion':>16} {'pass edge':>9} {'converter':>9} {'ripple dB':>10} {'stop-band dB':>13} {'alias dB':>9}")
    for fin, fout in CASES:
        passe, stope, res = measure(tool, work, fin, fout)
        for who, row in res.items():
            print(f"{fin:>7} -> {fout:<6} {passe:9.0f} {who:>9} {row['ripple']:10.4f} {row['stop']:13.1f} {row['alias']:9.1f}")


if __name__ == "__main__":
    main()
