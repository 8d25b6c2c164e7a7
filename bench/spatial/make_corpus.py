#!/usr/bin/python3
"""Builds the six-channel test set for the decoder's spatial measurements (L R C LFE Ls Rs).

    make_corpus.py OUT_DIR [--set tune|heldout|all] [--seconds 15] [--only NAME]

Material: real recordings from Debian game-data packages (hedgewars-data, supertux-data for the
tuning set; wesnoth-1.16-music, freedroidrpg-data for the held-out set; installed with apt-get
when missing), speech from espeak-ng, noise. Two halves: `tune` is what the cue writer and the
synthesis are tuned on; `heldout` uses other recordings, voices and seeds and is only measured to
report figures that were not fitted. Files, each with its own rate and sample format:
  ident44_pcm16    channel identification: each channel alone in turn (speech over pink noise;
                   the LFE a low rumble), then all together
  film48_pcm24     dialogue in C, a music bed in L/R, ambience in the surrounds, LFE rumble,
                   effects panned into single channels
  music44_float    an up-mixed music bed: L/R the recording, C its centre, Ls/Rs a delayed,
                   decorrelated ambience, LFE its low end
  pan48_pcm16      a voice and a melody circling the room in opposite directions over a quiet bed
  music48_pcm24    another up-mixed recording at 48000 Hz
  jumps44_pcm24    noise bursts jumping between channels (abrupt on/off), a tone gliding round
  dialogue44_pcm16 a conversation: voices in C, L, R and the surrounds in turn over room ambience
  dense48_float    five different recordings, one per main channel (nothing shared between them)
  flyby44_pcm24    game effects flying past front to back over a music bed
The held-out half has one file of each kind on other recordings, voices, rates and formats.
Nothing is committed: the audio is made here, from the packages, at run time.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HEDGEWARS = "/usr/share/games/hedgewars/Data/Music"
HEDGEWARS_SOUNDS = "/usr/share/games/hedgewars/Data/Sounds"
SUPERTUX = "/usr/share/games/supertux2/music"
WESNOTH = "/usr/share/games/wesnoth/1.16/data/core/music"
FREEDROID = "/usr/share/freedroidrpg/data/sound"
PACKAGES = (("hedgewars-data", HEDGEWARS), ("supertux-data", SUPERTUX), ("wesnoth-1.16-music", WESNOTH),
            ("freedroidrpg-data", FREEDROID))
NAMES = ["left", "right", "centre", "low frequency", "left surround", "right surround"]
# Speaker angles in degrees (0 = centre, positive to the right), order of the five main channels
# around the room, and their channel indices.
RING = [(0.0, 2), (30.0, 1), (110.0, 5), (250.0, 4), (330.0, 0)]


def ensure_packages(wanted):
    need = [p for p, path in PACKAGES if p in wanted and not os.path.isdir(path)]
    for tool, pkg in (("espeak-ng", "espeak-ng"), ("ffmpeg", "ffmpeg")):
        if subprocess.call(["sh", "-c", "command -v " + tool], stdout=subprocess.DEVNULL) != 0:
            need.append(pkg)
    if need:
        subprocess.check_call(["apt-get", "install", "-y", "-qq"] + need)


def load(path, rate, start, seconds):
    """Stereo float32 (frames, 2) of a recording, resampled to rate."""
    raw = subprocess.check_output(["ffmpeg", "-v", "error", "-ss", str(start), "-t", str(seconds), "-i", path,
                                   "-ac", "2", "-ar", str(rate), "-f", "f32le", "-"])
    x = np.frombuffer(raw, "<f4").reshape(-1, 2).astype(np.float64)
    n = int(rate * seconds)
    if len(x) < n:
        x = np.pad(x, ((0, n - len(x)), (0, 0)))
    return x[:n]


def speech(text, rate, voice="en"):
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "s.wav")
        subprocess.check_call(["espeak-ng", "-v", voice, "-s", "150", "-w", wav, text])
        raw = subprocess.check_output(["ffmpeg", "-v", "error", "-i", wav, "-ac", "1", "-ar", str(rate),
                                       "-f", "f32le", "-"])
    return np.frombuffer(raw, "<f4").astype(np.float64)


def lowpass(x, rate, hz):
    """Brick-wall low-pass with a short cosine transition (FFT, whole signal)."""
    n = len(x)
    f = np.fft.rfftfreq(n, 1.0 / rate)
    g = np.clip((hz * 1.25 - f) / (hz * 0.5), 0.0, 1.0)
    g = 0.5 - 0.5 * np.cos(np.pi * g)
    return np.fft.irfft(np.fft.rfft(x) * g, n)


def bandpass(x, rate, lo, hi):
    return lowpass(x, rate, hi) - lowpass(x, rate, lo)


def pink(n, rng):
    w = rng.standard_normal(n)
    f = np.fft.rfftfreq(n)
    f[0] = f[1]
    return np.fft.irfft(np.fft.rfft(w) / np.sqrt(f), n) * 0.02


def place(out, sig, at, channel, gain=1.0):
    end = min(len(out), at + len(sig))
    if end > at:
        out[at:end, channel] += gain * sig[:end - at]


def ring_gains(angle):
    """Constant-power gains of a source at `angle` between the two nearest speakers of the ring."""
    g = np.zeros(6)
    a = angle % 360.0
    ring = RING + [(360.0, RING[0][1])]
    for (a0, c0), (a1, c1) in zip(ring, ring[1:]):
        if a0 <= a <= a1:
            t = (a - a0) / (a1 - a0)
            g[c0] += np.cos(t * np.pi / 2)
            g[c1] += np.sin(t * np.pi / 2)
            break
    return g


def pan_moving(sig, rate, start_angle, degrees_per_second):
    """Six channels of a mono source moving round the ring (gains updated every 5 ms)."""
    out = np.zeros((len(sig), 6))
    step = rate // 200
    for i in range(0, len(sig), step):
        g = ring_gains(start_angle + degrees_per_second * i / rate)
        out[i:i + step] = sig[i:i + step, None] * g[None, :]
    return out


def upmix(st, rate, rng):
    """L/R the recording, C its mid, Ls/Rs delayed decorrelated side and reverb, LFE its low end."""
    n = len(st)
    l, r = st[:, 0], st[:, 1]
    mid, side = 0.5 * (l + r), 0.5 * (l - r)
    out = np.zeros((n, 6))
    out[:, 0] = l - 0.5 * mid
    out[:, 1] = r - 0.5 * mid
    out[:, 2] = 0.7 * bandpass(mid, rate, 150, 7000)
    out[:, 3] = 0.8 * lowpass(mid, rate, 110)
    d1, d2 = int(0.017 * rate), int(0.023 * rate)
    amb = lowpass(l + r, rate, 6000)
    out[d1:, 4] = 0.5 * np.roll(side, 0)[:n - d1] + 0.25 * amb[:n - d1]
    out[d2:, 5] = -0.5 * side[:n - d2] + 0.25 * amb[:n - d2] * 0.8
    return out


def ident(rate, seconds, rng, voice="en"):
    n = int(rate * seconds)
    out = np.zeros((n, 6))
    seg = n // 7
    for c in range(6):
        at = c * seg
        if c == 3:
            t = np.arange(seg) / rate
            rumble = 0.3 * np.sin(2 * np.pi * 45 * t) + lowpass(pink(seg, rng) * 8, rate, 100)
            place(out, rumble * np.minimum(1.0, np.minimum(t, t[-1] - t) * 20), at, 3)
            continue
        s = speech("this is the " + NAMES[c] + " channel", rate, voice)
        place(out, 0.5 * s, at + rate // 10, c)
        place(out, pink(seg, rng) * 0.5, at, c)
    for c in range(6):
        noise = pink(n - 6 * seg, rng)
        place(out, lowpass(noise * 8, rate, 100) if c == 3 else noise, 6 * seg, c, 0.7)
    return out


FILM_LINES = ["Where were you last night?", "I told you, I was at the harbour.",
              "Nobody saw you there.", "Then nobody was looking."]


def film(rate, seconds, rng, bed_path=None, bed_start=30, lines=FILM_LINES, voices=("en", "en-us")):
    n = int(rate * seconds)
    out = np.zeros((n, 6))
    bed = load(bed_path or os.path.join(HEDGEWARS, "City.ogg"), rate, bed_start, seconds) * 0.35
    out[:, 0] += bed[:, 0]
    out[:, 1] += bed[:, 1]
    at = int(0.5 * rate)
    for i, line in enumerate(lines):
        s = speech(line, rate, voices[i % 2])
        place(out, 0.6 * s, at, 2)
        at += len(s) + int(0.6 * rate)
    for c, seed in ((4, 1), (5, 2)):
        wind = lowpass(pink(n, np.random.default_rng(seed)) * 3, rate, 2500)
        out[:, c] += wind * (0.6 + 0.4 * np.sin(2 * np.pi * 0.1 * np.arange(n) / rate + seed))
        out[:, c] += 0.3 * np.roll(bed[:, c - 4], int(0.03 * rate))
    out[:, 3] += lowpass(bed[:, 0] + bed[:, 1], rate, 90) * 1.5
    for k in range(5):
        t0 = int(rng.uniform(1, seconds - 1) * rate)
        hit = pink(int(0.25 * rate), rng) * 6 * np.exp(-np.arange(int(0.25 * rate)) / (0.05 * rate))
        place(out, hit, t0, [0, 1, 4, 5, 2][k])
        place(out, lowpass(hit, rate, 80) * 3, t0, 3)
    return out


PAN_LINES = ["the voice walks slowly around the listener, step by step", "and keeps on talking while it moves"]


def panned(rate, seconds, rng, bed_path=None, bed_start=10, lines=PAN_LINES, voice="en", speeds=(24.0, -40.0)):
    n = int(rate * seconds)
    talk = np.concatenate([speech(line, rate, voice) for line in lines])
    talk = np.resize(talk, n) * 0.6
    t = np.arange(n) / rate
    notes = 220.0 * 2 ** (np.floor(t * 4) % 8 / 12.0)
    melody = 0.25 * np.sin(2 * np.pi * np.cumsum(notes) / rate) * (0.6 + 0.4 * np.abs(np.sin(np.pi * t * 4)))
    out = pan_moving(talk, rate, 0.0, speeds[0]) + pan_moving(melody, rate, 180.0, speeds[1])
    bed = load(bed_path or os.path.join(HEDGEWARS, "Nature.ogg"), rate, bed_start, seconds) * 0.08
    out[:, 4] += bed[:, 0]
    out[:, 5] += bed[:, 1]
    out[:, 3] += lowpass(melody, rate, 120) * 0.5
    return out


def jumps(rate, seconds, rng):
    n = int(rate * seconds)
    out = np.zeros((n, 6))
    at = 0
    while at < n:
        length = int(rng.uniform(0.15, 0.6) * rate)
        c = int(rng.integers(0, 6))
        burst = pink(length, rng) * 8
        place(out, lowpass(burst, rate, 100) if c == 3 else burst, at, c)
        at += length + int(rng.uniform(0.0, 0.3) * rate)
    t = np.arange(n) / rate
    glide = 0.2 * np.sin(2 * np.pi * (500 * t + 40 * t * t))
    return out + pan_moving(glide, rate, 90.0, 30.0)


def dialogue(rate, seconds, rng, amb_path, amb_start, lines, voices):
    """Speakers in C, L, R, Ls and Rs taking turns (some overlapping) over a quiet stereo ambience
    spread into the surrounds."""
    n = int(rate * seconds)
    out = np.zeros((n, 6))
    amb = load(amb_path, rate, amb_start, seconds) * 0.05
    out[:, 4] += amb[:, 0]
    out[:, 5] += amb[:, 1]
    out[:, 0] += 0.4 * np.roll(amb[:, 1], int(0.011 * rate))
    out[:, 1] += 0.4 * np.roll(amb[:, 0], int(0.013 * rate))
    at = int(0.3 * rate)
    seats = [2, 0, 1, 4, 5, 2, 1, 0]
    for i, line in enumerate(lines):
        s = speech(line, rate, voices[i % len(voices)]) * 0.5
        place(out, s, at, seats[i % len(seats)])
        # A little of each voice reaches the neighbouring front channel, as a room would carry it.
        place(out, 0.1 * s, at + int(0.004 * rate), 2 if seats[i % len(seats)] != 2 else 0)
        at += int(len(s) * rng.uniform(0.7, 1.1))
    return out


def dense(rate, seconds, rng, tracks):
    """Five unrelated recordings, one per main channel, and the low end of all in the LFE."""
    n = int(rate * seconds)
    out = np.zeros((n, 6))
    for c, (path, start) in zip((0, 1, 2, 4, 5), tracks):
        x = load(path, rate, start, seconds)
        out[:, c] = 0.45 * x[:, int(rng.integers(0, 2))]
    out[:, 3] = lowpass(out[:, 0] + out[:, 1] + out[:, 2], rate, 100)
    return out


def flyby(rate, seconds, rng, bed_path, bed_start, effects):
    """Effects passing the listener from front to back (or back to front) over a music bed in the
    front channels: each one a short pan across three or four speakers."""
    n = int(rate * seconds)
    out = np.zeros((n, 6))
    bed = load(bed_path, rate, bed_start, seconds) * 0.2
    out[:, 0] += bed[:, 0]
    out[:, 1] += bed[:, 1]
    out[:, 2] += 0.5 * (bed[:, 0] + bed[:, 1])
    at = int(0.2 * rate)
    k = 0
    while at < n - rate // 2:
        path = effects[k % len(effects)]
        fx = load(path, rate, 0, 2.0)[:, 0]
        fx = fx[:int(rng.uniform(0.6, 1.5) * rate)]
        fx = fx / (np.max(np.abs(fx)) + 1e-9) * 0.5
        start = rng.uniform(0, 360)
        moved = pan_moving(fx, rate, start, rng.choice([-1, 1]) * rng.uniform(120, 300))
        end = min(n, at + len(moved))
        out[at:end] += moved[:end - at]
        out[at:end, 3] += 0.5 * lowpass(fx, rate, 100)[:end - at]
        at += int(rng.uniform(0.5, 1.5) * rate)
        k += 1
    return out


def write_wav(path, x, rate, fmt):
    """fmt: pcm16, pcm24 (WAVE_FORMAT_EXTENSIBLE, mask 0x3F) or float."""
    peak = np.max(np.abs(x))
    if peak > 0.89:
        x = x * (0.89 / peak)
    ch = x.shape[1]
    if fmt == "float":
        data, bits, tag = x.astype("<f4").tobytes(), 32, 3
    elif fmt == "pcm16":
        data, bits, tag = np.round(x * 32767).astype("<i2").tobytes(), 16, 1
    else:
        v = np.round(x * 8388607).astype("<i4").reshape(-1)
        data = np.stack([(v & 255), (v >> 8) & 255, (v >> 16) & 255], axis=1).astype(np.uint8).tobytes()
        bits, tag = 24, 0xFFFE
    block = ch * bits // 8
    if tag == 0xFFFE:
        guid = struct.pack("<IHH8B", 1, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71)
        fmt_chunk = struct.pack("<HHIIHHHHI", tag, ch, rate, rate * block, block, bits, 22, bits, 0x3F) + guid
    else:
        fmt_chunk = struct.pack("<HHIIHH", tag, ch, rate, rate * block, block, bits)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt_chunk) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt_chunk)) + fmt_chunk)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def hw(name):
    return os.path.join(HEDGEWARS, name)


def hws(name):
    return os.path.join(HEDGEWARS_SOUNDS, name)


def wn(name):
    return os.path.join(WESNOTH, name)


def fd(name):
    return os.path.join(FREEDROID, name)


DIALOGUE_LINES = ["Is anybody there?", "Over here, by the window.", "I can hear you both.",
                  "Behind you, look behind you.", "Keep your voice down.", "We have to leave now.",
                  "Not without the others.", "Then go and find them."]
HELD_DIALOGUE = ["Wer ist da draussen?", "Hier hinten, bei der Tuer.", "Ich sehe nichts.",
                 "Links von dir, ganz nah.", "Sei still und hoer zu.", "Die Zeit laeuft ab.",
                 "Wir warten noch ein wenig.", "Dann gehe ich allein."]

# (name, set, rate, sample format, maker). The held-out half mirrors the tuning half kind by kind
# on recordings, voices and seeds that nothing was tuned on.
FILES = [
    ("ident44_pcm16", "tune", 44100, "pcm16", lambda r, s, g: ident(r, s, g)),
    ("film48_pcm24", "tune", 48000, "pcm24", lambda r, s, g: film(r, s, g)),
    ("music44_float", "tune", 44100, "float",
     lambda r, s, g: upmix(load(os.path.join(SUPERTUX, "forest", "bright_thunders.ogg"), r, 5, s), r, g)),
    ("pan48_pcm16", "tune", 48000, "pcm16", lambda r, s, g: panned(r, s, g)),
    ("music48_pcm24", "tune", 48000, "pcm24", lambda r, s, g: upmix(load(hw("Castle.ogg"), r, 20, s), r, g)),
    ("jumps44_pcm24", "tune", 44100, "pcm24", lambda r, s, g: jumps(r, s, g)),
    ("dialogue44_pcm16", "tune", 44100, "pcm16",
     lambda r, s, g: dialogue(r, s, g, hw("Nature.ogg"), 40, DIALOGUE_LINES, ("en", "en-us", "en-gb-x-rp"))),
    ("dense48_float", "tune", 48000, "float",
     lambda r, s, g: dense(r, s, g, [(hw("Rock.ogg"), 10), (hw("Jungle.ogg"), 5), (hw("oriental.ogg"), 15),
                                     (os.path.join(SUPERTUX, "forest", "bright_thunders.ogg"), 40),
                                     (hw("Desert.ogg"), 25)])),
    ("flyby44_pcm24", "tune", 44100, "pcm24",
     lambda r, s, g: flyby(r, s, g, hw("pirate.ogg"), 12, [hws("bee.ogg"), hws("Whistle.ogg"),
                                                             hws("blowtorch.ogg"), hws("TARDIS.ogg")])),
    ("ident48_float", "heldout", 48000, "float", lambda r, s, g: ident(r, s, g, "en-us")),
    ("film44_pcm16", "heldout", 44100, "pcm16",
     lambda r, s, g: film(r, s, g, wn("the_city_falls.ogg"), 20,
                          ["The gate will not hold much longer.", "Then we hold it ourselves.",
                           "With what, our bare hands?", "If that is all we have."], ("en-gb-x-rp", "en-us"))),
    ("music44_pcm24", "heldout", 44100, "pcm24",
     lambda r, s, g: upmix(load(wn("traveling_minstrels.ogg"), r, 30, s), r, g)),
    ("pan44_pcm24", "heldout", 44100, "pcm24",
     lambda r, s, g: panned(r, s, g, fd("music/Ambience.ogg"), 20,
                            ["somebody is walking around this room", "slowly, and then a little faster"],
                            "en-us", (-36.0, 30.0))),
    ("music48_float", "heldout", 48000, "float",
     lambda r, s, g: upmix(load(fd("music/town.ogg"), r, 15, s), r, g)),
    ("jumps48_pcm16", "heldout", 48000, "pcm16", lambda r, s, g: jumps(r, s, g)),
    ("dialogue48_pcm24", "heldout", 48000, "pcm24",
     lambda r, s, g: dialogue(r, s, g, wn("silvan_sanctuary.ogg"), 10, HELD_DIALOGUE, ("de", "de+f3"))),
    ("dense44_pcm16", "heldout", 44100, "pcm16",
     lambda r, s, g: dense(r, s, g, [(wn("battle.ogg"), 20), (wn("elf-land.ogg"), 10),
                                     (fd("music/TechBattle.ogg"), 30), (wn("knolls.ogg"), 5),
                                     (fd("music/temple.ogg"), 12)])),
    ("flyby48_float", "heldout", 48000, "float",
     lambda r, s, g: flyby(r, s, g, wn("northerners.ogg"), 40,
                           [fd("effects/Blast_Sound_0.ogg"), fd("effects/new_teleporter_sound.ogg"),
                            fd("effects/swing_then_hit_2.ogg"), fd("effects/Glass_Break.ogg")])),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out_dir")
    ap.add_argument("--set", choices=("tune", "heldout", "all"), default="tune")
    ap.add_argument("--seconds", type=float, default=15.0)
    ap.add_argument("--only", help="make only this file (a name from the list, without .wav)")
    a = ap.parse_args()
    chosen = [f for f in FILES if f[0] == a.only] if a.only else \
        [f for f in FILES if a.set in ("all", f[1])]
    wanted = {"hedgewars-data", "supertux-data"}
    if any(f[1] == "heldout" for f in chosen):
        wanted |= {"wesnoth-1.16-music", "freedroidrpg-data"}
    ensure_packages(wanted)
    os.makedirs(a.out_dir, exist_ok=True)
    for name, _, rate, fmt, make in chosen:
        rng = np.random.default_rng(sum(name.encode()))
        x = make(rate, a.seconds, rng)
        # An LFE channel is band-limited: whatever its sources, nothing above 120 Hz reaches it.
        x[:, 3] = lowpass(x[:, 3], rate, 120)
        write_wav(os.path.join(a.out_dir, name + ".wav"), x, rate, fmt)
        print(name, file=sys.stderr)


if __name__ == "__main__":
    main()
