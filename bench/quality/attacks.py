"""Per attack of one clip: the noise before the onset in our stream and LAME's, the block types
each stream gave the granules around it, and what our block-type detector measured there.

    /usr/bin/python3 bench/quality/attacks.py BUILD_DIR CLIP.wav [--six] [--keep DIR]

The attacks and the pre-echo figure are score.py's (noise in the 10 ms before the onset against the
reference's energy there, dB). Streams are decoded without gapless trimming, so decoded sample s
belongs to granule s // 576 of the stream in both; the types of granules j-2 .. j+1 around the
onset's granule j are printed (0 normal, 1 start, 2 short, 3 stop). "det" is the largest
high-passed 192-sample energy of our detector over the onset's look-ahead granule on the
+-32768 scale, in dB against its floor (FLOOR), and whether it declared an attack there."""
import os
import subprocess
import sys

import numpy as np
from scipy.signal import lfilter

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.normpath(os.path.join(HERE, '..', '..', '..', 'shared', 'tools')))
import nmr  # noqa: E402
from diagnose import clip_arguments, encode_ours, side_info  # noqa: E402
from score import attacks  # noqa: E402

FLOOR = 1.5e5  # the encoder's block-switching floor (mp3enc/block_switch.cpp)


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def block_types(path):
    """Block type per granule (both channels agree in joint stereo; the larger is kept)."""
    types = []
    for f in side_info(path):
        nch = f['nch']
        types += [max(bt for _, bt in f['gr'][g * nch:(g + 1) * nch]) for g in range(2)]
    return types


def detector(x):
    """Our block-type detector's sub-block energies (192 samples, high-passed) on the +-32768
    scale, channel by channel; returns energies [sub-block, channel]."""
    out = []
    for c in range(x.shape[1]):
        v = x[:, c] * 32768.0
        y = lfilter([0.7548, -0.7548], [1.0, -0.5095], v)
        m = len(y) // 192
        out.append((y[:m * 192].reshape(m, 192) ** 2).sum(axis=1))
    return np.stack(out, axis=1)


def fired(e, k):
    """Whether sub-block k is an attack by the detector's rule (against the two before it)."""
    return e[k] > FLOOR and k >= 2 and e[k - 1] < 0.25 * e[k] and e[k - 2] < 0.25 * e[k]


def main():
    a = clip_arguments(__doc__, '/tmp/velmora_attacks')
    name = os.path.splitext(os.path.basename(a.clip))[0]
    ref, ours, lame, rate = encode_ours(a)
    run(['lame', '--quiet', '-b', rate, '-m', 'j', ref, lame])
    fs, r = nmr.read_wav(ref)
    streams = []
    for m in (ours, lame):
        run(['mpg123', '-q', '--no-gapless', '-w', m + '.wav', m])
        _, t = nmr.read_wav(m + '.wav')
        d, _ = nmr.find_delay(r, t, 5000)
        streams.append((d, t, block_types(m)))
    e = detector(r)
    w = int(0.010 * fs)
    print('%s: delays ours %d, lame %d' % (name, streams[0][0], streams[1][0]))
    print('%8s %7s %7s | %6s %6s | %-11s %-11s | %s' % ('onset', 'pre dB', 'att dB', 'ours', 'lame', 'types ours',
                                                       'types lame', 'det dB re floor'))
    sums, profile = [[], []], [[], []]
    for o in attacks(r, fs):
        if o < w:
            continue
        sig = np.sum(r[o - w:o] ** 2) + w * r.shape[1] * 1e-9
        row = []
        for k, (d, t, types) in enumerate(streams):
            seg = t[o - w + d:o + d]
            noise = np.sum((seg - r[o - w:o]) ** 2)
            pre = 10 * np.log10(noise / sig + 1e-20)
            sums[k].append(pre)
            if o >= 1152 and o + d + 192 <= len(t):
                diff = t[o + d - 1152:o + d + 192] - r[o - 1152:o + 192]
                profile[k].append((diff ** 2).mean(axis=1).reshape(14, 96).mean(axis=1))
            j = (o + d) // 576
            row.append((pre, ''.join(str(types[i]) if 0 <= i < len(types) else '-' for i in range(j - 2, j + 2))))
        level = 10 * np.log10(sig / (w * r.shape[1]))
        att = 10 * np.log10(np.mean(r[o:o + 256] ** 2) + 1e-12)
        k0 = o // 192
        ks = range(max(k0 - 1, 0), min(k0 + 2, len(e)))
        det = max(e[k].max() for k in ks)
        hit = any(fired(e[:, c], k) for k in ks for c in range(e.shape[1]))
        print('%8d %7.1f %7.1f | %6.1f %6.1f | %-11s %-11s | %6.1f %s' % (
            o, level, att, row[0][0], row[1][0], row[0][1], row[1][1], 10 * np.log10(det / FLOOR + 1e-20),
            'attack' if hit else ''))
    if profile[0]:
        print('noise before the onset (dB re full scale, mean power over attacks, 96-sample slots):')
        print('  slot start  ' + ' '.join('%6d' % (96 * i) for i in range(-12, 2)))
        for label, p in zip(('ours', 'lame'), profile):
            print('  %-10s  ' % label + ' '.join('%6.1f' % v for v in 10 * np.log10(np.mean(p, axis=0) + 1e-20)))
    if sums[0]:
        print('mean pre-echo: ours %.2f, lame %.2f over %d attacks' % (np.mean(sums[0]), np.mean(sums[1]), len(sums[0])))


if __name__ == '__main__':
    main()
