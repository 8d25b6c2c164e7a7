#!/usr/bin/env bash
# Builds everything and runs the main job on a built-in demo: a generated six-channel WAV with
# different content in every channel goes through velmora_encoder; the result is then shown.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc 2>/dev/null || echo 2)"

demo=build/demo
mkdir -p "$demo"
build/release/tools/velmora_demo_wav "$demo/demo_5_1.wav"
status=0
build/release/encoder/velmora_encoder "$demo/demo_5_1.wav" "$demo/demo_5_1.mp3" || status=$?
echo
if [ "$status" -eq 0 ] && [ -s "$demo/demo_5_1.mp3" ]; then
  echo "velmora_encoder succeeded: $demo/demo_5_1.mp3 ($(stat -c %s "$demo/demo_5_1.mp3") bytes)"
  ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate:format=duration \
    -of default=noprint_wrappers=1 "$demo/demo_5_1.mp3" || true
  if [ -x build/release/tools/velmora_decoder ]; then
    build/release/tools/velmora_decoder "$demo/demo_5_1.mp3" "$demo/demo_decoded_5_1.wav" &&
      echo "decoded by velmora_decoder: $demo/demo_decoded_5_1.wav"
  fi
else
  echo "velmora_encoder exited with status $status and wrote no Velmora file; its own message above says why."
  exit "$status"
fi
