#!/usr/bin/env bash
# Speed and memory of the MP3 encoder against LAME, all printed side by side from one run, on the
# real material of the clip set (bench/quality/make_clips.sh builds it into CLIPS/speed):
#   - 60 s of real music and 60 s of dense noise-like material: velmora_mp3enc (SSE2/OpenMP build,
#     up to two threads; and the generic build, forced with VELMORA_MP3ENC_GENERIC=1) against
#     `lame -b 192 -m j`;
#   - 60 s of six-channel music: velmora_encoder against `lame -b 160 -m j` on its stereo down-mix
#     (the down-mix the engine coded, taken with velmora_downmix_tap).
# Each encode runs REPEAT times (default 3) and the fastest wall time counts (the machine is
# shared); CPU seconds (user + system) and peak resident memory are shown beside it. Ratios are
# LAME's time over ours: above 1 means faster than LAME. With CALLGRIND=1 every encode also runs
# once under valgrind's callgrind and the instructions executed are compared the same way: a
# figure the other work on the machine cannot disturb.
#   [CALLGRIND=1] bench/mp3enc/compare_lame.sh BUILD_DIR [CLIPS_DIR] [REPEAT]
set -euo pipefail
build=${1:?usage: compare_lame.sh BUILD_DIR [CLIPS_DIR] [REPEAT]}
clips=${2:-/tmp/velmora_clips}
repeat=${3:-3}
[ -f "$clips/speed/music60.wav" ] || bash "$(dirname "$0")/../quality/make_clips.sh" "$clips" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/quality/velmora_downmix_tap" "$clips/speed/six60.wav" "$work/tap.mp3" "$work/downmix.wav"

best() {  # label, command...: the fastest of $repeat runs as "label wall cpu peakKiB"
  local label=$1; shift
  local bw=999999 bc=0 bm=0
  for _ in $(seq "$repeat"); do
    /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$@" >/dev/null 2>&1
    read -r w u s m < "$work/t"
    if awk -v a="$w" -v b="$bw" 'BEGIN { exit !(a < b) }'; then bw=$w; bc=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }'); bm=$m; fi
  done
  echo "$label $bw $bc $bm"
  if [ "${CALLGRIND:-0}" = 1 ]; then
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$work/cg" || true
    echo "$label $(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg" | awk '{ s += $1 } END { print s }')" >> "$work/instructions"
  fi
}
{
  for clip in music60 dense60; do
    in="$clips/speed/$clip.wav"
    best "$clip:lame-192" lame --quiet -b 192 -m j "$in" "$work/l.mp3"
    best "$clip:velmora-sse2" "$build/tools/velmora_mp3enc" "$in" "$work/v.mp3"
    best "$clip:velmora-generic" env VELMORA_MP3ENC_GENERIC=1 "$build/tools/velmora_mp3enc" "$in" "$work/g.mp3"
  done
  best "six60:lame-160-downmix" lame --quiet -b 160 -m j "$work/downmix.wav" "$work/l6.mp3"
  best "six60:velmora_encoder" "$build/encoder/velmora_encoder" "$clips/speed/six60.wav" "$work/v6.mp3"
} > "$work/r"
awk '
  { split($1, k, ":"); clip[NR] = k[1]; enc[NR] = k[2]; w[NR] = $2; c[NR] = $3; m[NR] = $4
    if (enc[NR] ~ /^lame/) { lw[k[1]] = $2; lc[k[1]] = $3 } }
  END {
    printf "%-8s %-18s %8s %8s %9s %11s %10s\n", "clip", "encoder", "wall s", "CPU s", "peak MiB", "wall ratio", "CPU ratio"
    for (i = 1; i <= NR; ++i)
      printf "%-8s %-18s %8.2f %8.2f %9.1f %11.2f %10.2f\n", clip[i], enc[i], w[i], c[i], m[i] / 1024,
             lw[clip[i]] / w[i], lc[clip[i]] / c[i]
  }' "$work/r"
if [ -f "$work/instructions" ]; then
  echo
  awk '
    { split($1, k, ":"); clip[NR] = k[1]; enc[NR] = k[2]; n[NR] = $2
      if (k[2] ~ /^lame/) l[k[1]] = $2 }
    END {
      printf "%-8s %-18s %16s %11s\n", "clip", "encoder", "instructions", "ratio"
      for (i = 1; i <= NR; ++i) printf "%-8s %-18s %16.0f %11.2f\n", clip[i], enc[i], n[i], l[clip[i]] / n[i]
    }' "$work/instructions"
fi
