#!/bin/sh
# Builds the WAV library for 32-bit Windows, makes a sparse six-channel 24-bit WAV
# file of about 3 GiB with known frames past 2 GiB, reads them under wine and
# compares with the values written. Needs mingw-w64 i686, wine and python3.
set -eu
src=$(cd "$(dirname "$0")/../../.." && pwd)
work=${TMPDIR:-/tmp}/tonbase-win32-check.$$
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
      -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF >/dev/null
cmake --build "$work/build" --target velmora_tonbase -j2 >/dev/null
i686-w64-mingw32-g++-posix -std=c++20 -O2 -I"$src/tonbase" "$src/tests/tonbase/win32/large_file_check.cpp" \
    "$work/build/tonbase/libvelmora_tonbase.a" -static -o "$work/check.exe"
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
align = 18
frames = 0xC0000000 // align
tail = bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
fmt = struct.pack('<HHIIHHHHIH14s', 0xFFFE, 6, 48000, 48000 * align, align, 24, 22, 24, 0x3F, 1, tail)
data = frames * align
head = (b'RIFF' + struct.pack('<I', (4 + 8 + len(fmt) + 8 + data) & 0xFFFFFFFF) + b'WAVE' + b'fmt ' +
        struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', data))
marked = [frames * 3 // 4 + 12345, frames - 1]
with open(work + '/big.wav', 'wb') as f:
    f.write(head)
    f.truncate(len(head) + data)
    for fr in marked:
        f.seek(len(head) + fr * align)
        for ch in range(6):
            f.write(struct.pack('<I', (fr * 7 + ch * 1000003) & 0x7FFFFF)[:3])
with open(work + '/expected.txt', 'w') as f:
    f.write('frames %u 0\n' % frames)
    for fr in marked:
        f.write('%u 1 %s\n' % (fr, ' '.join('%.9f' % (((fr * 7 + ch * 1000003) & 0x7FFFFF) / 8388608.0) for ch in range(6))))
    f.write('%u 0 %s\n' % (frames, ' '.join('%.9f' % (((marked[1] * 7 + ch * 1000003) & 0x7FFFFF) / 8388608.0) for ch in range(6))))
print(' '.join(str(x) for x in marked + [frames]))
PY
frames_to_read=$(tail -n 3 "$work/expected.txt" | cut -d' ' -f1 | tr '\n' ' ')
# shellcheck disable=SC2086
WINEPREFIX="$work/wineprefix" WINEARCH=win32 WINEDEBUG=-all wine "$work/check.exe" "$work/big.wav" $frames_to_read | tr -d '\r' > "$work/got.txt"
diff "$work/expected.txt" "$work/got.txt"
echo "win32 large-file check passed"
