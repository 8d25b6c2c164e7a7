#!/usr/bin/env bash
# The whole 5.1 encode against LAME's stereo encode of the same programme, in one run:
# velmora_encoder on a six-channel 44100 Hz file versus `lame -b 160 -m j` on its stereo
# down-mix (sox remix with the usual 5.1 -> 2.0 gains). Prints wall-clock and CPU seconds and
# their ratios (> 1 means the complete Velmora encode is faster).
#   bench/velmora/compare.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build/release}
seconds=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/velmora_demo_wav" "$work/six.wav" "$seconds" 44100 2>/dev/null
# L' = L + 0.707 C + 0.707 Ls, R' = R + 0.707 C + 0.707 Rs (LFE dropped), scaled to avoid clipping.
sox -v 0.5 "$work/six.wav" -b 16 "$work/stereo.wav" remix 1,3v0.707,5v0.707 2,3v0.707,6v0.707

measure() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -n 1; }
read -r ve vu vs vm < <(measure "$build/encoder/velmora_encoder" "$work/six.wav" "$work/six.mp3")
read -r le lu ls lm < <(measure lame --quiet -b 160 -m j "$work/stereo.wav" "$work/stereo.mp3")
awk -v ve="$ve" -v vu="$vu" -v vs="$vs" -v vm="$vm" -v le="$le" -v lu="$lu" -v ls="$ls" -v lm="$lm" -v s="$seconds" 'BEGIN {
  v = vu + vs; l = lu + ls;
  printf "input: %d s of 44100 Hz audio\n", s;
  printf "velmora_encoder (5.1 -> Velmora 192k): %.2f s wall, %.2f s CPU, peak RSS %.1f MB\n", ve, v, vm / 1024;
  printf "lame -b 160 -m j (stereo down-mix):    %.2f s wall, %.2f s CPU, peak RSS %.1f MB\n", le, l, lm / 1024;
  printf "speed ratio, wall (lame / velmora):    %.2f\n", le / ve;
  printf "speed ratio, CPU (lame / velmora):     %.2f\n", l / v }'
