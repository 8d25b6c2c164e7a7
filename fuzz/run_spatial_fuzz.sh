#!/bin/sh
# Builds the side-information fuzzer with clang (AddressSanitizer, or MemorySanitizer with
# "memory") and runs it for a while on seeds cut from a Velmora file that the release build's
# velmora_encoder makes, when it is there.
# Usage: fuzz/run_spatial_fuzz.sh [seconds] [address|memory] [build dir] [release build dir]
set -eu
seconds=${1:-60}
sanitizer=${2:-address}
build=${3:-/tmp/velmora-fuzz-$sanitizer}
release=${4:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ_SANITIZER="$sanitizer" >/dev/null
cmake --build "$build" --target velmora_spatial_fuzzer -j2
corpus="$build/spatial-corpus"
mkdir -p "$corpus" "$build/artifacts"
if [ -x "$release/encoder/velmora_encoder" ] && [ -x "$release/tools/velmora_demo_wav" ]; then
    "$release/tools/velmora_demo_wav" "$build/seed.wav" 2 >/dev/null 2>&1
    "$release/encoder/velmora_encoder" "$build/seed.wav" "$build/seed.mp3" >/dev/null 2>&1
    # Control byte 0 (locator and reader) and 0x80 | k (synthesiser), then a stretch of frames.
    for k in 0 1 2 3; do
        { printf '\000'; dd if="$build/seed.mp3" bs=700 skip=$((k * 3 + 2)) count=1 2>/dev/null; } > "$corpus/reader$k"
        { printf "\\$(printf '%03o' $((128 + k * 37)))"; dd if="$build/seed.mp3" bs=2000 skip=$((k + 1)) count=1 2>/dev/null; } \
            > "$corpus/synth$k"
    done
fi
printf '\000\127\364\174' > "$corpus/short-frequency-pairs"  # a payload whose pair read stops early
"$build/velmora_spatial_fuzzer" "$corpus" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$build/artifacts/" -print_final_stats=1
