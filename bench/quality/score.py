"""Scores the MP3 encoder on the clip set against LAME with the team's noise-to-mask meter.

    /usr/bin/python3 bench/quality/score.py BUILD_DIR [--clips DIR] [--only SUBSTR] [--json OUT]
    /usr/bin/python3 bench/quality/score.py --tables SAVED.json     (print the tables of a saved run)
    /usr/bin/python3 bench/quality/score.py BUILD_DIR --phases N [--only A,B] (pre-echo over N input phases)

Stereo route: velmora_mp3enc (192 kbit/s) against `lame -b 192 -m j` on every clip of
CLIPS/stereo. Six-channel route: velmora_downmix_tap encodes each CLIPS/six file as
velmora_encoder does and keeps the down-mix it coded; that down-mix is the reference, and
`lame -b 160 -m j` codes the same down-mix. Every stream is decoded with `mpg123 -w` and scored
with ../shared/tools/nmr.py (total NMR, disturbed frames, p95 of the frame maxima).

Pre-echo: attacks are found in the reference (a 256-sample block more than 15 dB above the mean
of the four before it and above -50 dB re full scale). For each attack the meter's largest band
NMR of the frames that hold the 1024 samples before the onset is taken ("attack NMR", mean in dB
over attacks), and the coding noise in the 10 ms before the onset is set against the reference's
own energy there ("pre-echo", noise-to-signal in dB, mean over attacks). Lower is better for both.

Phases: a clip's attacks sit at one place of the encoders' 576-sample granule grid, and one attack
(the six-channel start) is one phase of it. --phases N scores the pre-echo with the input delayed by
k*576//N samples of silence, k = 0 .. N-1 (both encoders, the same delays), and prints it per delay
and the mean over delays, ours and LAME's: unseen material puts its attacks at any phase, so the
mean is what a listener of unseen material gets. Delay 0 is the default run's figure.
--only takes one or more comma-separated parts of clip names.
--strict-lame holds LAME to the decoder buffer of ISO/IEC 11172-3 (`--buffer-constraint strict`),
the 7680 bits that this encoder's frame and reservoir never exceed; LAME's default buffer lets its
reservoir grow to 511 bytes whatever the frame, about 1400 bits more than ours at 192 kbit/s and
44.1 kHz, which is what it spends on attacks.
Build the clips first with bench/quality/make_clips.sh."""
import argparse
import concurrent.futures as cf
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
METER_DIR = os.path.normpath(os.path.join(HERE, '..', '..', '..', 'shared', 'tools'))
sys.path.insert(0, METER_DIR)
import nmr  # noqa: E402  the team's meter, used as a library for the per-frame view


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def attacks(ref, fs):
    """Onset sample positions in the (mono-summed) reference."""
    x = ref.mean(axis=1)
    blk = 256
    n = len(x) // blk
    e = (x[:n * blk].reshape(n, blk) ** 2).mean(axis=1) + 1e-12
    onsets = []
    for i in range(4, n):
        if 10 * np.log10(e[i] / e[i - 4:i].mean()) > 15 and 10 * np.log10(e[i] / 0.5) > -50:
            if not onsets or i * blk - onsets[-1] > fs // 10:
                onsets.append(i * blk)
    return onsets


def pre_echo(r, t, fs, onsets):
    """Noise in the 10 ms before each onset against the reference's energy there, dB."""
    w = int(0.010 * fs)
    pre = []
    for o in onsets:
        if o - w >= 0:
            noise = np.sum((t[o - w:o] - r[o - w:o]) ** 2)
            sig = np.sum(r[o - w:o] ** 2) + w * r.shape[1] * 1e-9
            pre.append(10 * np.log10(noise / sig + 1e-20))
    return pre


def measure(ref_path, test_path, pre_only=False):
    fs, ref = nmr.read_wav(ref_path)
    _, test = nmr.read_wav(test_path)
    d, _ = nmr.find_delay(ref, test, 5000)
    r, t = nmr.align(ref, test, d)
    onsets = attacks(r, fs)
    if pre_only:
        pre = pre_echo(r, t, fs, onsets)
        return dict(attacks=len(onsets), pre_echo=float(np.mean(pre)) if pre else None)
    res = nmr.score(ref, test, fs)['all']
    out = dict(tot=res['total_nmr_db'], dist=res['disturbed_pct'], p95=res['max_nmr_p95_db'], snr=res['snr_db'],
               bw=res['bw_khz'], attacks=len(onsets))
    if onsets:
        model = nmr.Model(fs)
        frame_max = []
        for c in range(r.shape[1]):
            part = nmr.analyse_channel(model, r[:, c], t[:, c])
            frame_max.append(part['nmr'].max(axis=1))
        fmax = np.max(np.stack(frame_max), axis=0)
        att = []
        for o in onsets:
            first = max(0, (o - 1024 - nmr.N_FFT) // nmr.HOP + 1)
            last = min(len(fmax) - 1, o // nmr.HOP)
            if last >= first:
                att.append(10 * np.log10(fmax[first:last + 1].max() + 1e-20))
        pre = pre_echo(r, t, fs, onsets)
        out['attack_nmr'] = float(np.mean(att)) if att else None
        out['pre_echo'] = float(np.mean(pre)) if pre else None
    return out


def delayed(clip, work, delay):
    """The clip with `delay` samples of silence before it (the clip itself at 0)."""
    if not delay:
        return clip, os.path.splitext(os.path.basename(clip))[0]
    name = '%s_d%d' % (os.path.splitext(os.path.basename(clip))[0], delay)
    out = os.path.join(work, name + '.wav')
    run(['sox', clip, out, 'pad', '%ds' % delay])
    return out, name


def lame_extra():
    """LAME's options beyond the rate and mode (set by --strict-lame; the workers inherit it)."""
    return ['--buffer-constraint', 'strict'] if os.environ.get('VELMORA_STRICT_LAME') else []


def score_stereo(build, clip, work, delay=0, pre_only=False):
    src, tag = delayed(clip, work, delay)
    name = os.path.splitext(os.path.basename(clip))[0]
    ours, lame = os.path.join(work, tag + '_v.mp3'), os.path.join(work, tag + '_l.mp3')
    run([os.path.join(build, 'tools', 'velmora_mp3enc'), src, ours])
    run(['lame', '--quiet', '-b', '192', '-m', 'j'] + lame_extra() + [src, lame])
    for m in (ours, lame):
        run(['mpg123', '-q', '-w', m + '.wav', m])
    return name, measure(src, ours + '.wav', pre_only), measure(src, lame + '.wav', pre_only)


def score_six(build, clip, work, delay=0, pre_only=False):
    src, tag = delayed(clip, work, delay)
    name = os.path.splitext(os.path.basename(clip))[0]
    ours, lame, dm = (os.path.join(work, tag + s) for s in ('_v.mp3', '_l.mp3', '_dm.wav'))
    run([os.path.join(build, 'bench', 'quality', 'velmora_downmix_tap'), src, ours, dm])
    run(['lame', '--quiet', '-b', '160', '-m', 'j'] + lame_extra() + [dm, lame])
    for m in (ours, lame):
        run(['mpg123', '-q', '-w', m + '.wav', m])
    return name, measure(dm, ours + '.wav', pre_only), measure(dm, lame + '.wav', pre_only)


def score_phase(job):
    kind, build, clip, work, delay = job
    name, o, l = (score_six if kind == 'six' else score_stereo)(build, clip, work, delay, True)
    return name, delay, o['pre_echo'], l['pre_echo']


def phase_table(n, rows):
    """Pre-echo per input delay and its mean over delays, ours and LAME's, one pair of lines per clip."""
    delays = [k * 576 // n for k in range(n)]
    print('\npre-echo (dB) with the input delayed by k*576/%d samples (ours / lame)' % n)
    print('%-15s %-4s ' % ('clip', '') + ' '.join('%6d' % d for d in delays) + ' |   mean')
    by = {}
    for name, delay, o, l in rows:
        by.setdefault(name, {})[delay] = (o, l)
    means = []
    for name in sorted(by):
        pair = []
        for i, label in enumerate(('ours', 'lame')):
            v = [by[name][d][i] for d in delays]
            m = float(np.mean(v)) if None not in v else None
            pair.append(m)
            print('%-15s %-4s ' % (name if i == 0 else '', label) + ' '.join(fmt(x) for x in v) + ' | ' + fmt(m))
        means.append((name, pair[0], pair[1]))
    print('%-15s means over phases, ours - lame: ' % '' + ', '.join(
        '%s %+.2f' % (nm, o - l) for nm, o, l in means if o is not None and l is not None))


def fmt(v, f='%6.2f'):
    return f % v if v is not None else '     -'


def table(title, peer, rows):
    print('\n%s (ours vs %s)' % (title, peer))
    print('%-18s %8s %8s %6s | %6s %6s | %6s %6s | %7s %7s | %6s %6s' % (
        'clip', 'NMR', 'peer', 'diff', 'dist%', 'peer', 'p95', 'peer', 'attNMR', 'peer', 'pre', 'peer'))
    for name, o, l in rows:
        print('%-18s %8.2f %8.2f %6.2f | %6.1f %6.1f | %6.2f %6.2f | %7s %7s | %6s %6s' % (
            name, o['tot'], l['tot'], o['tot'] - l['tot'], o['dist'], l['dist'], o['p95'], l['p95'],
            fmt(o.get('attack_nmr')), fmt(l.get('attack_nmr')), fmt(o.get('pre_echo')), fmt(l.get('pre_echo'))))
    mo = np.mean([o['tot'] for _, o, _ in rows]); ml = np.mean([l['tot'] for _, _, l in rows])
    do = np.mean([o['dist'] for _, o, _ in rows]); dl = np.mean([l['dist'] for _, _, l in rows])
    worst = max(rows, key=lambda r: r[1]['tot'] - r[2]['tot'])
    print('%-18s %8.2f %8.2f %6.2f | %6.1f %6.1f |   worst: %s %+.2f dB' % (
        'mean', mo, ml, mo - ml, do, dl, worst[0], worst[1]['tot'] - worst[2]['tot']))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('build', nargs='?')
    ap.add_argument('--tables', help='print the tables of a run saved with --json')
    ap.add_argument('--clips', default='/tmp/velmora_clips')
    ap.add_argument('--only', default='')
    ap.add_argument('--json')
    ap.add_argument('--jobs', type=int, default=2)
    ap.add_argument('--phases', type=int, default=0, help='score pre-echo over N input delays of 576/N samples')
    ap.add_argument('--strict-lame', action='store_true', help="hold LAME to the standard's 7680-bit decoder buffer")
    a = ap.parse_args()
    if a.strict_lame:
        os.environ['VELMORA_STRICT_LAME'] = '1'
    if a.tables:
        saved = json.load(open(a.tables))
        if 'phases' in saved:
            phase_table(saved['phases'], saved['rows'])
            return
        table('velmora_mp3enc 192 kbit/s', 'lame -b 192 -m j', saved['stereo'])
        table('six-channel route, audio path', 'lame -b 160 -m j on the same down-mix', saved['six'])
        return
    if not a.build:
        ap.error('BUILD_DIR is needed')
    if not os.path.isdir(METER_DIR):
        raise SystemExit('the meter (../shared/tools/nmr.py) is not there')
    parts = a.only.split(',')
    stereo, six = (sorted(os.path.join(a.clips, kind, f) for f in os.listdir(os.path.join(a.clips, kind))
                          if any(p in f for p in parts)) for kind in ('stereo', 'six'))
    if a.phases > 0:
        with tempfile.TemporaryDirectory() as work, cf.ProcessPoolExecutor(a.jobs) as pool:
            rows = list(pool.map(score_phase, [(kind, a.build, clip, work, k * 576 // a.phases)
                                               for kind, clips in (('stereo', stereo), ('six', six))
                                               for clip in clips for k in range(a.phases)]))
        phase_table(a.phases, rows)
        if a.json:
            with open(a.json, 'w') as f:
                json.dump(dict(phases=a.phases, rows=rows), f, indent=1)
        return
    with tempfile.TemporaryDirectory() as work, cf.ProcessPoolExecutor(a.jobs) as pool:
        s_rows = list(pool.map(score_stereo, [a.build] * len(stereo), stereo, [work] * len(stereo)))
        m_rows = list(pool.map(score_six, [a.build] * len(six), six, [work] * len(six)))
    strict = ' --buffer-constraint strict' if a.strict_lame else ''
    if s_rows:
        table('velmora_mp3enc 192 kbit/s', 'lame -b 192 -m j' + strict, s_rows)
    if m_rows:
        table('six-channel route, audio path', 'lame -b 160 -m j%s on the same down-mix' % strict, m_rows)
    if a.json:
        with open(a.json, 'w') as f:
            json.dump(dict(stereo=s_rows, six=m_rows), f, indent=1)


if __name__ == '__main__':
    main()
