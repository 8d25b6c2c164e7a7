#!/bin/sh
# Speed and memory of velmora_mp3enc against LAME (-b 192 -m j) on one generated 5-minute stereo
# 44100 Hz WAV, in one run: the SSE2/OpenMP build (up to two threads) with the OpenMP runtime's
# default wait policy and with OMP_WAIT_POLICY=passive, and the generic build (forced with
# VELMORA_MP3ENC_GENERIC=1). Prints the times, the ratios (LAME time / ours: above 1 = faster than
# LAME) and the peak resident memory of each run.
#   bench/mp3enc/compare_lame.sh BUILD_DIR [seconds]
set -e
BUILD=${1:?usage: compare_lame.sh BUILD_DIR [seconds]}
SECONDS_OF_AUDIO=${2:-300}
TOOL=$BUILD/tools/velmora_mp3enc
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Music-like test signal: plucked chords, a swept tone, noise bursts and clicks.
sox -n -r 44100 -c 2 -b 16 "$WORK/a.wav" synth "$SECONDS_OF_AUDIO" pluck C3 pluck E4 sine 300-6000 \
    remix 1,3 2,3 tremolo 2.5 40 gain -6 2>/dev/null || \
    sox -n -r 44100 -c 2 -b 16 "$WORK/a.wav" synth "$SECONDS_OF_AUDIO" pluck C3 pluck E4
measure() {  # label, command...: prints "label seconds peakKiB"
    label=$1; shift
    /usr/bin/time -f "%e %M" -o "$WORK/t" "$@" >/dev/null 2>&1
    set -- $(cat "$WORK/t")
    echo "$label $1 $2"
}
unset OMP_WAIT_POLICY
measure lame lame --quiet -b 192 -m j "$WORK/a.wav" "$WORK/lame.mp3" > "$WORK/r"
measure sse2 "$TOOL" "$WORK/a.wav" "$WORK/ours.mp3" >> "$WORK/r"
# The helper thread sleeps instead of spinning while it waits: the better choice on a busy machine.
measure sse2-passive env OMP_WAIT_POLICY=passive "$TOOL" "$WORK/a.wav" "$WORK/ours.mp3" >> "$WORK/r"
measure generic env VELMORA_MP3ENC_GENERIC=1 "$TOOL" "$WORK/a.wav" "$WORK/ours_generic.mp3" >> "$WORK/r"
awk '
    { t[$1] = $2; m[$1] = $3 }
    END {
        printf "%-13s %8s %10s %8s\n", "encoder", "seconds", "peak MiB", "speed vs LAME"
        printf "%-13s %8.2f %10.1f %8s\n", "lame", t["lame"], m["lame"] / 1024, "1.00"
        printf "%-13s %8.2f %10.1f %8.2f\n", "sse2", t["sse2"], m["sse2"] / 1024, t["lame"] / t["sse2"]
        printf "%-13s %8.2f %10.1f %8.2f\n", "sse2-passive", t["sse2-passive"], m["sse2-passive"] / 1024, t["lame"] / t["sse2-passive"]
        printf "%-13s %8.2f %10.1f %8.2f\n", "generic", t["generic"], m["generic"] / 1024, t["lame"] / t["generic"]
    }' "$WORK/r"
