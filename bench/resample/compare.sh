#!/bin/sh
# Throughput of velmora_resample against sox's `rate -h` on the same input, file to file.
# usage: compare.sh BUILD_DIR [SECONDS]   (BUILD_DIR holds bench/resample/velmora_resample_tool)
set -e
build=${1:?usage: compare.sh BUILD_DIR [SECONDS]}
seconds=${2:-120}
tool="$build/bench/resample/velmora_resample_tool"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw="-t raw -e floating-point -b 32 -c 2"

# CPU seconds (user + system) of one command: the machine is shared, wall time is not telling.
cpu() { /usr/bin/time -f "%U %S" -o "$work/time" "$@" 2>/dev/null; awk '{ print $1 + $2 }' "$work/time"; }

printf '%-16s %12s %12s %9s\n' conversion "velmora cpu" "sox -h cpu" "sox/ours"
for pair in "44100 48000" "48000 44100" "96000 48000" "22050 44100" "32000 44100"; do
    set -- $pair
    sox -n $raw -r "$1" "$work/in.f32" synth "$seconds" whitenoise vol 0.5 2>/dev/null
    ours=$(cpu "$tool" "$work/in.f32" "$work/ours.f32" "$1" "$2" 2)
    theirs=$(cpu sox $raw -r "$1" "$work/in.f32" $raw -r "$2" "$work/sox.f32" rate -h "$2")
    awk -v a="$ours" -v b="$theirs" -v name="$1 -> $2" \
        'BEGIN { printf "%-16s %11.2fs %11.2fs %9.2f\n", name, a, b, b / a }'
done
echo "($seconds s of stereo white noise per conversion, one run each, file to file)"
