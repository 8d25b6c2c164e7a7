"""Fast look at one clip: where in frequency our coding noise sits against the meter's mask,
compared with LAME's, and how each stream spends its bits.

    /usr/bin/python3 bench/quality/diagnose.py BUILD_DIR CLIP.wav [--six] [--keep DIR]

CLIP is a stereo WAV (scored against `lame -b 192 -m j`) or, with --six, a six-channel WAV that
velmora_downmix_tap codes (its down-mix is scored against `lame -b 160 -m j`). Prints total NMR and
disturbed frames, then per frequency region the mean NMR and the share of frames whose largest band
NMR lies in that region and is above the 1.5 dB limit (the "disturbed" frames by region), and from
the Layer III side information: bits per granule and channel, unused bits (stuffing), middle/side
frames, short blocks. LAME's stream is cached in --keep (default /tmp/velmora_diag)."""
import argparse
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, '..', '..', '..', 'shared', 'tools')))
import nmr  # noqa: E402

REGIONS = [20, 200, 400, 800, 1600, 3200, 5000, 8000, 11000, 14000, 16000, 18000, 22050]
BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
RATES = [44100, 48000, 32000]


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Bits:
    def __init__(self, data, pos):
        self.d, self.p = data, pos * 8

    def get(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | ((self.d[self.p >> 3] >> (7 - (self.p & 7))) & 1)
            self.p += 1
        return v


def side_info(path):
    """Per frame: main-data bits available, part2_3 bits per granule/channel, mode extension,
    block types, main_data_begin. MPEG-1 Layer III only."""
    data = open(path, 'rb').read()
    i, frames = 0, []
    if data[:3] == b'ID3':
        i = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    while i + 4 <= len(data):
        h = int.from_bytes(data[i:i + 4], 'big')
        if (h >> 21) != 0x7FF or ((h >> 19) & 3) != 3 or ((h >> 17) & 3) != 1 or ((h >> 12) & 15) in (0, 15):
            i += 1
            continue
        br = BITRATES[(h >> 12) & 15] * 1000
        fs = RATES[(h >> 10) & 3]
        pad = (h >> 9) & 1
        mode = (h >> 6) & 3
        modeext = (h >> 4) & 3
        crc = not ((h >> 16) & 1)
        size = 144 * br // fs + pad
        nch = 1 if mode == 3 else 2
        if b'Xing' in data[i:i + 48] or b'Info' in data[i:i + 48]:
            i += size  # LAME's tag frame carries no audio
            continue
        b = Bits(data, i + 4 + (2 if crc else 0))
        mdb = b.get(9)
        b.get(5 if nch == 1 else 3)
        for _ in range(nch):
            b.get(4)
        gr = []
        for _g in range(2):
            for _c in range(nch):
                p23 = b.get(12)
                b.get(9 + 8 + 4)
                ws = b.get(1)
                bt = 0
                if ws:
                    bt = b.get(2)
                    b.get(1 + 10 + 9)
                else:
                    b.get(15 + 4 + 3)
                b.get(3)
                gr.append((p23, bt))
        side = 32 + (17 if nch == 1 else 32) * 8 + (16 if crc else 0)
        frames.append(dict(avail=size * 8 - side, used=sum(g[0] for g in gr), gr=gr, ms=bool(modeext & 2),
                           mdb=mdb * 8, nch=nch))
        i += size
    return frames


def stream_stats(path):
    f = side_info(path)
    avail = np.array([x['avail'] for x in f])
    used = np.array([x['used'] for x in f])
    mdb = np.array([x['mdb'] for x in f])
    # Bits neither used nor carried in the reservoir to the next frame: stuffing and ancillary data.
    unused = avail[:-1] + mdb[:-1] - used[:-1] - mdb[1:]
    per = np.array([g[0] for x in f for g in x['gr']])
    short = np.mean([g[1] == 2 for x in f for g in x['gr']])
    return dict(frames=len(f), gran_bits=per.mean(), unused=unused.mean(), mdb=mdb.mean() / 8,
                ms=np.mean([x['ms'] for x in f]), short=short)


def regions(ref_path, test_path):
    fs, ref = nmr.read_wav(ref_path)
    _, test = nmr.read_wav(test_path)
    d, _ = nmr.find_delay(ref, test, 5000)
    r, t = nmr.align(ref, test, d)
    model = nmr.Model(fs)
    parts = [nmr.analyse_channel(model, r[:, c], t[:, c]) for c in range(r.shape[1])]
    x = np.concatenate([p['nmr'][p['valid']] for p in parts], axis=0)
    fmax = nmr.db(x.max(axis=1))
    arg = x.argmax(axis=1)
    out = dict(tot=float(nmr.db(np.mean(x))), dist=float(100 * np.mean(fmax > nmr.DISTURBED_DB)), rows=[])
    for lo, hi in zip(REGIONS[:-1], REGIONS[1:]):
        sel = (model.fc >= lo) & (model.fc < hi)
        if not sel.any():
            continue
        idx = np.nonzero(sel)[0]
        share = 100 * np.mean((fmax > nmr.DISTURBED_DB) & np.isin(arg, idx))
        out['rows'].append((lo, hi, float(nmr.db(np.mean(x[:, sel]))), float(share)))
    return out


def clip_arguments(doc, keep):
    """The command line both per-clip tools take: BUILD_DIR CLIP.wav [--six] [--keep DIR]."""
    ap = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('build')
    ap.add_argument('clip')
    ap.add_argument('--six', action='store_true')
    ap.add_argument('--keep', default=keep)
    a = ap.parse_args()
    os.makedirs(a.keep, exist_ok=True)
    return a


def encode_ours(a):
    """Codes the clip with our encoder (the six-channel route keeps its down-mix as the
    reference). Returns the reference, our stream, the path for LAME's stream and LAME's rate."""
    name = os.path.splitext(os.path.basename(a.clip))[0]
    ours = os.path.join(a.keep, name + '_v.mp3')
    lame = os.path.join(a.keep, name + '_l.mp3')
    if a.six:
        ref = os.path.join(a.keep, name + '_dm.wav')
        run([os.path.join(a.build, 'bench', 'quality', 'velmora_downmix_tap'), a.clip, ours, ref])
        return ref, ours, lame, '160'
    run([os.path.join(a.build, 'tools', 'velmora_mp3enc'), a.clip, ours])
    return a.clip, ours, lame, '192'


def main():
    a = clip_arguments(__doc__, '/tmp/velmora_diag')
    name = os.path.splitext(os.path.basename(a.clip))[0]
    ref, ours, lame, rate = encode_ours(a)
    if not os.path.exists(lame + '.wav'):
        run(['lame', '--quiet', '-b', rate, '-m', 'j', ref, lame])
        run(['mpg123', '-q', '-w', lame + '.wav', lame])
    run(['mpg123', '-q', '-w', ours + '.wav', ours])
    ro, rl = regions(ref, ours + '.wav'), regions(ref, lame + '.wav')
    so, sl = stream_stats(ours), stream_stats(lame)
    print('%s: NMR %.2f (lame %.2f)  disturbed %.1f%% (lame %.1f%%)' % (name, ro['tot'], rl['tot'], ro['dist'], rl['dist']))
    print('%-12s %8s %8s | %6s %6s   (mean NMR dB | disturbed frames with the max here %%)' % (
        'region Hz', 'ours', 'lame', 'ours', 'lame'))
    for (lo, hi, m, s), (_, _, ml, sl_) in zip(ro['rows'], rl['rows']):
        print('%5d-%-6d %8.2f %8.2f | %6.1f %6.1f' % (lo, hi, m, ml, s, sl_))
    for label, s in (('ours', so), ('lame', sl)):
        print('%s: %.0f bits/granule/channel, unused %.0f bits/frame, reservoir %.0f bytes, M/S %.0f%%, short %.1f%%' % (
            label, s['gran_bits'], s['unused'], s['mdb'], 100 * s['ms'], 100 * s['short']))


if __name__ == '__main__':
    main()
