#!/usr/bin/env bash
# What the side information costs the down-mix's audio: for every six-channel WAV of a folder,
# the analyser's stereo down-mix before the MP3 encoder (velmora_dump_downmix) is the reference,
# and the stereo a Velmora file carries (velmora_decoder --stereo --float) is scored against it
# with the team's NMR meter. Run it on two builds (say, with and without refined levels) and
# compare the lines.
#   bench/spatial/downmix_nmr.sh BUILD_DIR CORPUS_DIR
set -euo pipefail
build=$1
corpus=$2
meter=$(cd "$(dirname "$0")/../../.." && pwd)/shared/tools/nmr.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf "%-18s %9s %11s %8s\n" file "TotNMR dB" "disturbed %" "SNR dB"
for wav in "$corpus"/*.wav; do
  name=$(basename "$wav" .wav)
  rate=$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 "$wav")
  ffmpeg -v error -y -i "$wav" -f f32le -c:a pcm_f32le "$work/six.f32"
  "$build/bench/spatial/velmora_dump_downmix" "$rate" < "$work/six.f32" > "$work/mix.f32"
  sox -t f32 -r "$rate" -c 2 "$work/mix.f32" "$work/mix.wav"
  "$build/encoder/velmora_encoder" "$wav" "$work/v.mp3" >/dev/null 2>&1
  "$build/tools/velmora_decoder" "$work/v.mp3" "$work/dec.wav" --stereo --float >/dev/null 2>&1
  /usr/bin/python3 "$meter" "$work/mix.wav" "$work/dec.wav" --json > "$work/nmr.json"
  /usr/bin/python3 - "$name" "$work/nmr.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[2]))
a = r["all"]
print("%-18s %9.2f %11.1f %8.1f" % (sys.argv[1], a["total_nmr_db"], a["disturbed_pct"], a["snr_db"]))
PY
done
