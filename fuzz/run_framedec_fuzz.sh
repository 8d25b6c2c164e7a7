#!/bin/sh
# Builds the frame-decoder fuzzer with clang and runs it for a while on a seed corpus of the
# conformance streams (when ../shared is there) and small LAME streams (when lame is there).
# Usage: fuzz/run_framedec_fuzz.sh [seconds] [build dir]
set -eu
seconds=${1:-120}
build=${2:-/tmp/velmora-fuzz}
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target velmora_framedec_fuzzer -j2
corpus="$build/corpus"
mkdir -p "$corpus" "$build/artifacts"
if [ -d "$here/../../shared/conformance" ]; then
    for f in "$here"/../../shared/conformance/*.bit; do
        # One leading control byte, then the first 6000 bytes of the stream.
        { printf '\000'; head -c 6000 "$f"; } > "$corpus/$(basename "$f").seed"
    done
fi
if command -v lame >/dev/null && command -v sox >/dev/null; then
    sox -n -r 22050 -c 2 -b 16 "$build/seed.wav" synth 0.3 sine 440 pinknoise vol 0.3 2>/dev/null
    lame --quiet -m j -b 64 "$build/seed.wav" "$build/seed.mp3"
    { printf '\021'; cat "$build/seed.mp3"; } > "$corpus/lame22050.seed"
fi
"$build/velmora_framedec_fuzzer" "$corpus" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1
