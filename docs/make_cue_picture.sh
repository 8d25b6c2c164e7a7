#!/usr/bin/env bash
# Draws docs/cues.png, the velmora_info picture shown in guide.md and format.md: a real recording
# (the piece "Castle" of the Debian package hedgewars-data, Ogg Vorbis, stereo, 44100 Hz) up-mixed
# to 5.1 by ffmpeg's surround filter, encoded by velmora_encoder and drawn by velmora_info --plot.
#
#   docs/make_cue_picture.sh [BUILD_DIR]      (default build/release)
#
# Needs the release build (cmake --preset release && cmake --build --preset release) and ffmpeg
# (scripts/setup.sh); installs hedgewars-data with apt-get when it is missing (as root). Not part
# of the tests. velmora_info writes its PNG uncompressed; ffmpeg compresses it without changing a
# pixel (checked below), which keeps the committed picture small.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
encoder=$build/encoder/velmora_encoder
info=$build/tools/velmora_info
music=/usr/share/games/hedgewars/Data/Music/Castle.ogg

for f in "$encoder" "$info"; do
  [ -x "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing: run scripts/setup.sh" >&2; exit 1; }
if [ ! -f "$music" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends hedgewars-data >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Six channels in the order L R C LFE Ls Rs (ffmpeg's 5.1 layout), 16-bit, 44100 Hz.
ffmpeg -v error -i "$music" -af surround=chl_out=5.1 -c:a pcm_s16le "$work/Castle_5.1.wav"
if ! "$encoder" "$work/Castle_5.1.wav" "$work/Castle_5.1.mp3" 2>"$work/encoder.log"; then
  tr '\r' '\n' <"$work/encoder.log" | tail -n 3 >&2
  exit 1
fi
"$info" -q "$work/Castle_5.1.mp3" --plot "$work/cues.png"

ffmpeg -v error -y -i "$work/cues.png" -pix_fmt pal8 -compression_level 9 "$work/small.png"
pixels() { ffmpeg -v error -i "$1" -pix_fmt rgb24 -f md5 -; }
[ "$(pixels "$work/cues.png")" = "$(pixels "$work/small.png")" ] ||
  { echo "the compressed picture differs from velmora_info's" >&2; exit 1; }
mv "$work/small.png" docs/cues.png
echo "wrote docs/cues.png ($(stat -c %s docs/cues.png) bytes)"
