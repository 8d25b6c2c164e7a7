#!/bin/sh
# Reading speed against sox: one six-channel 24-bit 48 kHz file of 60 s, converted to
# 32-bit floats by sox (to /dev/null) and read in 1152-frame blocks by the library.
# Usage: bench/tonbase/compare_sox.sh BUILD_DIR
set -eu
build=${1:?build directory}
bench="$build/bench/tonbase/velmora_tonbase_bench"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wav="$tmp/six.wav"
sox -n -r 48000 -c 6 -b 24 -e signed-integer "$wav" synth 60 whitenoise sine 300 pinknoise sine 50 brownnoise sine 900
runs=5
start=$(date +%s.%N)
i=0
while [ $i -lt $runs ]; do sox "$wav" -t f32 /dev/null; i=$((i + 1)); done
end=$(date +%s.%N)
sox_ms=$(echo "($end - $start) * 1000 / $runs" | bc -l)
ours_ms=$(TB_BENCH_FILE="$wav" "$bench" --benchmark_filter=BM_ReadGivenFile --benchmark_format=csv 2>/dev/null |
          awk -F, '/BM_ReadGivenFile/ { print $3 }')
printf 'sox  (read + convert to f32): %8.1f ms\n' "$sox_ms"
printf 'tonbase (read to floats):     %8.1f ms\n' "$ours_ms"
printf 'speed ratio (sox / tonbase):  %8.2f\n' "$(echo "$sox_ms / $ours_ms" | bc -l)"
