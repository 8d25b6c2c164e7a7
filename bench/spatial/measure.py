#!/usr/bin/python3
"""Six-channel round trips of a set of WAV files, side by side, on the team's spatial meter.

    measure.py BUILD_DIR CORPUS_DIR [--routes velmora,ac3,matrix] [--max-hz 16500] [--keep DIR]

Routes (each from the original six-channel WAV to a decoded six-channel WAV):
  velmora  velmora_encoder, then velmora_decoder --float
  ac3      ffmpeg's AC-3 encoder at 192 kbit/s, decoded by ffmpeg (a discrete 5.1 codec)
  matrix   ffmpeg Pro Logic II style down-mix, lame -b 192, ffmpeg's `surround` up-mix
Prints lvl_rms_gc_db and icld_rms_db per file and route and their means, and for files named
ident* (one channel alone per seventh of the file, in channel order) how far the lone channel
stays above the loudest other channel (the LFE compared below the first cue band, 200 Hz).
The meter is ../shared/tools/spatial.py relative to the project root.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
METER = os.path.join(os.path.dirname(ROOT), "shared", "tools", "spatial.py")


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")))


def route(name, build, src, work):
    out = os.path.join(work, name + ".wav")
    if name == "velmora":
        mp3 = os.path.join(work, "v.mp3")
        run([os.path.join(build, "encoder", "velmora_encoder"), src, mp3])
        run([os.path.join(build, "tools", "velmora_decoder"), mp3, out, "--float"])
    elif name == "ac3":
        ac3 = os.path.join(work, "x.ac3")
        run(["ffmpeg", "-v", "error", "-y", "-i", src, "-c:a", "ac3", "-b:a", "192k", ac3])
        run(["ffmpeg", "-v", "error", "-y", "-i", ac3, "-c:a", "pcm_f32le", out])
    else:
        mix, mp3 = os.path.join(work, "m.wav"), os.path.join(work, "m.mp3")
        run(["ffmpeg", "-v", "error", "-y", "-i", src, "-af", "aresample=matrix_encoding=dplii", "-ac", "2",
             "-c:a", "pcm_s16le", mix])
        run(["lame", "--quiet", "-b", "192", mix, mp3])
        run(["ffmpeg", "-v", "error", "-y", "-i", mp3, "-af", "surround=chl_out=5.1", "-c:a", "pcm_f32le", out])
    return out


def meter(orig, decoded, max_hz):
    cmd = ["/usr/bin/python3", METER, orig, decoded, "--json", "-"]
    if max_hz:
        cmd += ["--max-hz", str(max_hz)]
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return json.loads(r.stdout)


def isolation(orig, decoded, delay):
    """Per channel of an ident file: decoded level of the lone channel above the loudest other (dB)."""
    sys.path.insert(0, os.path.dirname(METER))
    from spatial import read_wav  # noqa: E402
    xo, rate = read_wav(orig)
    xd, _ = read_wav(decoded)
    if delay > 0:
        xd = xd[delay:]
    else:
        xo = xo[-delay:]
    n = min(len(xo), len(xd))
    seg = len(xo) // 7
    result = []
    for c in range(6):
        a, b = c * seg + seg // 10, (c + 1) * seg - seg // 10
        b = min(b, n)
        x = xd[a:b]
        if c == 3:
            power = np.abs(np.fft.rfft(x, axis=0)) ** 2
            f = np.fft.rfftfreq(len(x), 1.0 / rate)
            e = power[f < 200.0].sum(axis=0)
        else:
            e = (x * x).sum(axis=0)
        others = max(e[k] for k in range(6) if k != c)
        result.append(10 * np.log10((e[c] + 1e-30) / (others + 1e-30)))
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("corpus")
    ap.add_argument("--routes", default="velmora,ac3,matrix")
    ap.add_argument("--max-hz", type=float, default=16500.0)
    ap.add_argument("--keep", help="keep the decoded files in this folder")
    a = ap.parse_args()
    routes = a.routes.split(",")
    files = sorted(f for f in os.listdir(a.corpus) if f.endswith(".wav"))
    sums = {r: [0.0, 0.0] for r in routes}
    print("%-16s" % "file" + "".join("%20s" % (r + " lvl/icld") for r in routes))
    isolations = []
    for f in files:
        src = os.path.join(a.corpus, f)
        row = "%-16s" % f[:-4]
        for r in routes:
            with tempfile.TemporaryDirectory() as work:
                dec = route(r, a.build, src, work)
                res = meter(src, dec, a.max_hz)
                if a.keep:
                    os.makedirs(a.keep, exist_ok=True)
                    os.replace(dec, os.path.join(a.keep, f[:-4] + "." + r + ".wav"))
                    dec = os.path.join(a.keep, f[:-4] + "." + r + ".wav")
                ov = res["overall"]
                row += "%12.2f/%-7.2f" % (ov["lvl_rms_gc_db"], ov["icld_rms_db"])
                sums[r][0] += ov["lvl_rms_gc_db"]
                sums[r][1] += ov["icld_rms_db"]
                if f.startswith("ident") and r == "velmora":
                    isolations.append((f, res["delay_samples"], isolation(src, dec, res["delay_samples"])))
        print(row, flush=True)
    n = max(1, len(files))
    print("%-16s" % "mean" + "".join("%12.2f/%-7.2f" % (sums[r][0] / n, sums[r][1] / n) for r in routes))
    for f, delay, iso in isolations:
        print("%s: lone channel above the others (dB, L R C LFE Ls Rs; delay %d): %s"
              % (f, delay, " ".join("%.1f" % v for v in iso)))


if __name__ == "__main__":
    main()
