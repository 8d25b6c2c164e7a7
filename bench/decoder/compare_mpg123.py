#!/usr/bin/env python3
"""Decoding speed of the frame decoder against mpg123 on the same 5-minute 44100 Hz joint-stereo
LAME stream (192 kbit/s), both writing 32-bit float samples. Prints CPU seconds (best of N runs)
and the ratio mpg123 / ours (>= 1.0: at least as fast as mpg123).
Usage: compare_mpg123.py BUILD_DIR [runs]"""
import os, resource, subprocess, sys, tempfile

build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
driver = os.path.join(build, 'bench', 'decoder', 'velmora_framedec_decode')
work = os.path.join(tempfile.gettempdir(), 'velmora-decoder-bench')
os.makedirs(work, exist_ok=True)
mp3 = os.path.join(work, 'joint44100_5min.mp3')
if not os.path.exists(mp3):
    wav = os.path.join(work, 'in.wav')
    # Music-like material: pink noise under two tones and a slow sweep, 5 minutes.
    subprocess.run(['sox', '-n', '-r', '44100', '-c', '2', '-b', '16', wav, 'synth', '300',
                    'pinknoise', 'sine', '440', 'sine', '110-3000', 'vol', '0.3'], check=True)
    subprocess.run(['lame', '--quiet', '-m', 'j', '-b', '192', wav, mp3], check=True)
    os.remove(wav)

def cpu(cmd, stdout=None):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, check=True, stdout=stdout, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

ours, peer = [], []
with open(os.devnull, 'wb') as null:
    for _ in range(runs):
        ours.append(cpu([driver, mp3, os.devnull]))
        peer.append(cpu(['mpg123', '-q', '--no-gapless', '--float', '-s', mp3], stdout=null))
out = subprocess.run([driver, mp3, os.devnull], stderr=subprocess.PIPE, check=True).stderr.decode().strip()
print('stream: %s (%d bytes)' % (mp3, os.path.getsize(mp3)))
print('ours:   %.3f s CPU (best of %d); %s' % (min(ours), runs, out))
print('mpg123: %.3f s CPU (best of %d)' % (min(peer), runs))
print('ratio mpg123/ours: %.2f' % (min(peer) / min(ours)))

# The same through the user-facing tools, both writing a 32-bit float WAV file.
tool = os.path.join(build, 'tools', 'velmora_decoder')
if os.path.exists(tool):
    ours_wav, peer_wav = os.path.join(work, 'ours.wav'), os.path.join(work, 'mpg123.wav')
    tool_times, peer_times = [], []
    for _ in range(runs):
        tool_times.append(cpu([tool, mp3, ours_wav, '--stereo', '--float']))
        peer_times.append(cpu(['mpg123', '-q', '--no-gapless', '--float', '-w', peer_wav, mp3]))
    print('velmora_decoder --stereo --float: %.3f s CPU (best of %d)' % (min(tool_times), runs))
    print('mpg123 --float -w:                %.3f s CPU (best of %d)' % (min(peer_times), runs))
    print('ratio mpg123/velmora_decoder: %.2f' % (min(peer_times) / min(tool_times)))
    for f in (ours_wav, peer_wav):
        os.remove(f)
