#!/usr/bin/env bash
# Six-channel decoding speed against mpg123 on the same Velmora file, in one run: a 5-minute
# 44100 Hz six-channel programme up-mixed from a real recording (bench/spatial/make_corpus.py,
# supertux-data), encoded once
# with velmora_encoder; then the decoder handle at six slots (in-process driver, CPU time,
# allocations after the first frame), velmora_decoder writing six channels, and
# `mpg123 --float -w` writing the stream's stereo. Prints CPU seconds, real-time factors and
# the ratios (> 1: faster than mpg123).
#   bench/velmora/decode_speed.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-300}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/../spatial/make_corpus.py" "$work" --seconds "$seconds" --only music44_float 2>/dev/null
"$build/encoder/velmora_encoder" "$work/music44_float.wav" "$work/six.mp3" >/dev/null 2>&1

cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{print $1 + $2}'; }
driver=$("$build/bench/velmora/velmora_decode_speed" "$work/six.mp3")
tool=$(cpu "$build/tools/velmora_decoder" "$work/six.mp3" "$work/ours.wav")
peer=$(cpu mpg123 -q --float -w "$work/peer.wav" "$work/six.mp3")
awk -v t="$tool" -v p="$peer" -v s="$seconds" -v d="$driver" 'BEGIN {
  printf "input: %d s of 44100 Hz six-channel audio, Velmora at 192 kbit/s\n", s;
  printf "decoder handle, six slots:             %s\n", d;
  printf "velmora_decoder (six channels, 16-bit): %.2f s CPU, %.0f x real time\n", t, s / t;
  printf "mpg123 --float -w (stereo):             %.2f s CPU, %.0f x real time\n", p, s / p;
  printf "speed ratio, CPU (mpg123 / velmora_decoder): %.2f\n", p / t }'
