"""Generated members of the clip set: applause-like noise, castanet-like clicks, a pure tone,
dense filtered noise with tones, and the six-channel mixes built from the real recordings.

    gen_signals.py KIND OUT.wav RATE SECONDS [inputs...]

KIND: applause | clicks | tone | dense | six (inputs: front.wav centre.wav surround.wav, all
stereo or mono at RATE; the LFE is the low-passed front sum). Output: 16-bit PCM WAV.
Fixed seeds, so a clip is the same on every machine."""
import sys
import wave

import numpy as np
from scipy.io import wavfile
from scipy.signal import lfilter


def write_wav(path, x, rate):
    x = np.atleast_2d(x.T).T if x.ndim == 1 else x
    pcm = np.clip(np.round(x * 32767.0), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(pcm.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def read_wav(path):
    rate, x = wavfile.read(path)
    x = x.astype(np.float64) / 32768.0
    return x.reshape(len(x), -1)


def one_pole_lowpass(x, fc, rate):
    a = np.exp(-2.0 * np.pi * fc / rate)
    return lfilter([1 - a], [1, -a], x, axis=0)


def bandpass_fft(x, lo, hi, rate):
    X = np.fft.rfft(x, axis=0)
    f = np.fft.rfftfreq(len(x), 1.0 / rate)
    X[(f < lo) | (f > hi)] = 0
    return np.fft.irfft(X, n=len(x), axis=0)


def applause(rate, seconds, rng):
    """Many overlapping hand claps: short noise bursts, band-passed around 1-3 kHz with a fast
    exponential decay, about 40 claps per second spread over a stereo field."""
    n = int(rate * seconds)
    out = np.zeros((n, 2))
    clap_len = int(0.03 * rate)
    t = np.arange(clap_len) / rate
    for _ in range(int(40 * seconds)):
        start = rng.integers(0, n - clap_len)
        burst = rng.standard_normal(clap_len) * np.exp(-t / 0.006)
        centre = rng.uniform(900, 2800)
        burst = bandpass_fft(burst, centre * 0.5, centre * 2.5, rate)
        pan = rng.uniform(0, 1)
        gain = rng.uniform(0.05, 0.25)
        out[start:start + clap_len, 0] += gain * np.sqrt(1 - pan) * burst
        out[start:start + clap_len, 1] += gain * np.sqrt(pan) * burst
    return out / max(1.0, np.max(np.abs(out)) / 0.7)


def clicks(rate, seconds, rng):
    """Castanet-like clicks: an impulse exciting two damped resonances (2-5 kHz) with a noisy
    attack, in silence, 2 to 6 clicks per second with varying levels."""
    n = int(rate * seconds)
    out = np.zeros((n, 2))
    pos = int(0.2 * rate)
    length = int(0.04 * rate)
    t = np.arange(length) / rate
    while pos + length < n:
        f1, f2 = rng.uniform(2000, 3200), rng.uniform(3500, 5200)
        click = (np.sin(2 * np.pi * f1 * t) * np.exp(-t / 0.004) + 0.6 * np.sin(2 * np.pi * f2 * t) * np.exp(-t / 0.002)
                 + 0.5 * rng.standard_normal(length) * np.exp(-t / 0.0007))
        gain = rng.uniform(0.2, 0.8)
        pan = rng.uniform(0.2, 0.8)
        out[pos:pos + length, 0] += gain * np.sqrt(1 - pan) * click
        out[pos:pos + length, 1] += gain * np.sqrt(pan) * click
        pos += int(rng.uniform(0.16, 0.5) * rate)
    return out / max(1.0, np.max(np.abs(out)) / 0.9)


def tone(rate, seconds):
    """1 kHz at -20 dB full scale in both channels, with 50 ms fades."""
    n = int(rate * seconds)
    t = np.arange(n) / rate
    x = 0.1 * np.sin(2 * np.pi * 1000.0 * t)
    fade = np.minimum(1.0, np.minimum(t, t[::-1]) / 0.05)
    x *= fade
    return np.stack([x, x], axis=1)


def dense(rate, seconds, rng):
    """Dense noise-like material: noise through a slowly moving set of band-passes, with a few
    steady and gliding tones and a soft beat, left and right partly independent."""
    n = int(rate * seconds)
    t = np.arange(n) / rate
    base = rng.standard_normal((n, 2))
    common = rng.standard_normal(n)
    x = 0.6 * base + 0.8 * common[:, None]
    x = bandpass_fft(x, 60, 16000, rate) * 0.08
    # a slow spectral tilt change so the masking pattern moves
    x[:, 0] *= 0.7 + 0.3 * np.sin(2 * np.pi * 0.13 * t)
    x[:, 1] *= 0.7 + 0.3 * np.cos(2 * np.pi * 0.11 * t)
    for f, a in ((220.0, 0.05), (660.0, 0.03), (1760.0, 0.02), (5200.0, 0.01)):
        x += a * np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3))[:, None]
    glide = 0.02 * np.sin(2 * np.pi * np.cumsum(800 + 600 * np.sin(2 * np.pi * 0.2 * t)) / rate)
    x[:, 0] += glide
    beat = np.exp(-((t * 2.0) % 1.0) / 0.05) * rng.standard_normal(n) * 0.08
    x += bandpass_fft(beat, 40, 400, rate)[:, None]
    return x / max(1.0, np.max(np.abs(x)) / 0.8)


def six(rate, seconds, front, centre, surround):
    """L R C LFE Ls Rs from three recordings: front pair, centre (mono sum), surround pair at
    -4 dB; LFE is the front sum below 120 Hz."""
    n = int(rate * seconds)
    # Inputs a few samples short (decoder rounding) are padded with silence.
    f, c, s = (np.pad(x, ((0, max(0, n - len(x))), (0, 0)))[:n] for x in map(read_wav, (front, centre, surround)))
    f = f if f.shape[1] == 2 else np.repeat(f, 2, axis=1)
    s = s if s.shape[1] == 2 else np.repeat(s, 2, axis=1)
    c = c.mean(axis=1)
    lfe = one_pole_lowpass(one_pole_lowpass(f.mean(axis=1, keepdims=True), 120.0, rate), 120.0, rate)[:, 0]
    out = np.stack([0.7 * f[:, 0], 0.7 * f[:, 1], 0.6 * c, 0.8 * lfe, 0.45 * s[:, 0], 0.45 * s[:, 1]], axis=1)
    return out


def main():
    kind, out, rate, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    rng = np.random.default_rng(11)
    if kind == 'applause':
        x = applause(rate, seconds, rng)
    elif kind == 'clicks':
        x = clicks(rate, seconds, rng)
    elif kind == 'tone':
        x = tone(rate, seconds)
    elif kind == 'dense':
        x = dense(rate, seconds, rng)
    elif kind == 'six':
        x = six(rate, seconds, *sys.argv[5:8])
    else:
        raise SystemExit('unknown kind ' + kind)
    write_wav(out, x, rate)


if __name__ == '__main__':
    main()
