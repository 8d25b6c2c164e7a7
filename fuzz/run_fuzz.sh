#!/bin/sh
# Builds one libFuzzer target with clang and runs it for a given time on a corpus kept in the build
# folder (seeded on the first run from generated streams and files, and from the conformance
# streams when ../shared is there). Findings land in <build>/artifacts-<target>/.
# Usage: fuzz/run_fuzz.sh TARGET [seconds] [build dir]
#   TARGET: framedec, handle, spatial, analyser, wav, tags (the velmora_<TARGET>_fuzzer executable)
# Seeds of Velmora files come from the release build's velmora_encoder when build/release has it.
# With VELMORA_FUZZ_SANITIZERS=memory the target is built under MemorySanitizer and the corpus is
# replayed once instead of fuzzed (use a separate build dir). MemorySanitizer needs every library
# instrumented and the system's C++ library is not: where a target's own code goes through the
# library's string building (the WAV reader's messages), its reports are about the library.
# VELMORA_FUZZ_SANITIZERS=valgrind replays the corpus under Valgrind's memcheck instead, which
# follows uninitialised values through any library (again a separate build dir).
set -eu
target=${1:?usage: run_fuzz.sh TARGET [seconds] [build dir]}
seconds=${2:-120}
build=${3:-/tmp/velmora-fuzz}
sanitizers=${VELMORA_FUZZ_SANITIZERS:-address,undefined}
flags=
if [ "$sanitizers" = valgrind ]; then
    # No sanitizer beyond the fuzzer's coverage hooks; DWARF 4, which Valgrind reads.
    flags=-gdwarf-4
    sanitizers=fuzzer-no-link
    replay=valgrind
elif [ "$sanitizers" = memory ]; then
    replay=memory
else
    replay=
fi
here=$(cd "$(dirname "$0")" && pwd)
shared="$here/../../shared"
exe="$build/velmora_${target}_fuzzer"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DVELMORA_FUZZ_SANITIZERS="$sanitizers" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target "velmora_${target}_fuzzer" -j2 >/dev/null
corpus=${VELMORA_FUZZ_CORPUS:-$build/corpus-$target}
mkdir -p "$corpus" "$build/artifacts-$target"
seeds="$build/seeds"
mkdir -p "$seeds"

# prefix FILE BYTES...: writes the given leading bytes (octal escapes) and then FILE.
prefixed() { out=$1; shift; src=$1; shift; { printf "$@"; cat "$src"; } > "$out"; }

if [ -z "$(ls -A "$corpus")" ]; then
    if command -v sox >/dev/null && command -v lame >/dev/null; then
        sox -n -r 22050 -c 2 -b 16 "$seeds/s.wav" synth 0.3 sine 440 pinknoise vol 0.3 2>/dev/null
        sox -n -r 44100 -c 2 -b 16 "$seeds/l.wav" synth 0.5 sine 440 pinknoise vol 0.3 2>/dev/null
        lame --quiet -m j -b 64 "$seeds/s.wav" "$seeds/cbr22.mp3"
        lame --quiet -V 5 --tt Title --ta Artist --add-id3v2 "$seeds/l.wav" "$seeds/vbr44.mp3"
        lame --quiet -b 192 --id3v1-only --tt Title "$seeds/l.wav" "$seeds/cbr44.mp3"
    fi
    release="$here/../build/release"
    if [ -x "$release/encoder/velmora_encoder" ] && [ -x "$release/tools/velmora_demo_wav" ]; then
        "$release/tools/velmora_demo_wav" "$seeds/six.wav" 2 >/dev/null 2>&1
        "$release/encoder/velmora_encoder" "$seeds/six.wav" "$seeds/velmora.mp3" >/dev/null 2>&1 || true
    fi
    case $target in
    spatial)
        # Control byte 0 (locator and reader) and 0x80 | k (synthesiser), then a stretch of frames.
        if [ -f "$seeds/velmora.mp3" ]; then
            for k in 0 1 2 3; do
                { printf '\000'; dd if="$seeds/velmora.mp3" bs=700 skip=$((k * 3 + 2)) count=1 2>/dev/null; } > "$corpus/reader$k"
                { printf "\\$(printf '%03o' $((128 + k * 37)))"; dd if="$seeds/velmora.mp3" bs=2000 skip=$((k + 1)) count=1 2>/dev/null; } \
                    > "$corpus/synth$k"
            done
        fi
        printf '\000\127\364\174' > "$corpus/short-frequency-pairs" ;;  # a pair read that stops early
    framedec|handle)
        for f in "$seeds"/*.mp3; do [ -f "$f" ] && prefixed "$corpus/$(basename "$f")" "$f" '\021'; done
        if [ -d "$shared/conformance" ]; then
            for f in "$shared"/conformance/*.bit; do
                head -c 6000 "$f" > "$seeds/head.bit"
                prefixed "$corpus/$(basename "$f")" "$seeds/head.bit" '\000'
            done
        fi ;;
    analyser)
        # Eight bytes of claimed file size (little-endian, halved by the target), then the bytes.
        for f in "$seeds"/*.mp3; do
            [ -f "$f" ] && head -c 4096 "$f" > "$seeds/head.mp3" &&
                prefixed "$corpus/$(basename "$f")" "$seeds/head.mp3" '\000\000\002\000\000\000\000\000'
        done ;;
    tags)
        # ID3v2.3 with artist and title, ID3v2.2, ID3v1 at the end (from lame), a bare header.
        python3 - "$corpus" <<'PY'
import struct, sys
d = sys.argv[1]
def v2(version, frames):
    body = b''.join(frames)
    n = len(body) + 64
    size = bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])
    return b'ID3' + bytes([version, 0, 0]) + size + body + bytes(64)
def f34(fid, text):
    n = len(text) + 1
    return fid + bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127, 0, 0, 0]) + text
def f2(fid, text):
    n = len(text) + 1
    return fid + struct.pack('>I', n)[1:] + b'\0' + text
open(d + '/v23.mp3', 'wb').write(v2(3, [f34(b'TPE1', b'Band'), f34(b'TIT2', b'Song'),
                                        f34(b'COMM', b'eng\0A comment')]) + bytes(300))
open(d + '/v22.mp3', 'wb').write(v2(2, [f2(b'TP1', b'Band'), f2(b'TT2', b'Song'), f2(b'TRK', b'7')]))
tag = b'TAG' + b'Title'.ljust(30) + b'Artist'.ljust(30) + b'Album'.ljust(30) + b'2001' + b'c'.ljust(28) + b'\0\3\7'
open(d + '/v1.mp3', 'wb').write(bytes(500) + tag)
PY
        ;;
    wav)
        if command -v sox >/dev/null; then
            for format in "-b 16 -e signed" "-b 24 -e signed" "-b 8 -e unsigned" "-b 32 -e float" "-b 64 -e float"; do
                name=$(echo "$format" | tr -d ' -')
                # shellcheck disable=SC2086
                sox -n -r 48000 -c 6 $format "$seeds/$name.wav" synth 0.01 sine 440 2>/dev/null
                prefixed "$corpus/$name.wav" "$seeds/$name.wav" '\023'
            done
            sox -n -r 44100 -c 2 -b 16 "$seeds/ext.wav" synth 0.01 sine 440 2>/dev/null
            prefixed "$corpus/ext.wav" "$seeds/ext.wav" '\100'
        fi ;;
    esac
fi

if [ "$replay" = memory ]; then
    "$exe" -runs=0 "$corpus"
    echo "replayed $(ls "$corpus" | wc -l) inputs of $target under MemorySanitizer"
elif [ "$replay" = valgrind ]; then
    valgrind -q --error-exitcode=1 --track-origins=yes "$exe" -runs=0 "$corpus"
    echo "replayed $(ls "$corpus" | wc -l) inputs of $target under Valgrind memcheck"
else
    log="$build/run-$target.log"
    status=0
    "$exe" "$corpus" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
        -artifact_prefix="$build/artifacts-$target/" -print_final_stats=1 > "$log" 2>&1 || status=$?
    # One summary line per run: executions, coverage and features reached, corpus size.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed 's/^#[0-9]* *[A-Z]* *//')
    echo "$target: ${seconds}s, ${runs:-?} executions, $last, exit $status"
    [ $status -eq 0 ] || tail -n 40 "$log"
    exit $status
fi
