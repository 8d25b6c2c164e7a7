#!/usr/bin/env bash
# Builds the clip set the MP3 encoder is measured on: 20-second excerpts of real recordings (the
# OGG soundtracks and voice samples of Debian's hedgewars-data and supertux-data, decoded with
# ffmpeg), synthetic speech (espeak-ng), a solo piano line played from the recorded piano notes of
# hedgewars-data, and generated probes (applause-like noise, castanet-like clicks, a pure tone,
# pink noise, dense filtered noise with tones), at 44100 and 48000 Hz; plus six-channel mixes of
# them for the surround route, and 60-second real-music and dense files for the speed benchmark.
# Installs the packages it needs with apt-get when they are missing. Nothing here is committed:
# the clips are rebuilt from the packages.
#   bench/quality/make_clips.sh [OUT_DIR]      (default /tmp/velmora_clips)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/tmp/velmora_clips}
mkdir -p "$out/stereo" "$out/six" "$out/speed" "$out/tmp"
py=/usr/bin/python3

source "$here/clip_lib.sh"
need_packages

excerpt m_rock44     "$hw/Music/Rock.ogg"                      30 44100
excerpt m_castle48   "$hw/Music/Castle.ogg"                    20 48000
excerpt m_oriental44 "$hw/Music/oriental.ogg"                  10 44100
excerpt m_march48    "$st/forest/clavelian_march.ogg"          15 48000
excerpt m_city44     "$hw/Music/City.ogg"                      40 44100
excerpt m_forest44   "$st/forest/forest_theme.ogg"              5 44100
excerpt m_battle48   "$st/misc/battle_theme.ogg"               25 48000

# Recorded speech: the voice samples of several speakers one after another, 20 s.
voices=()
for f in "$hw"/Sounds/voices/{British,Default,Pirate,Mobster}/*.ogg; do voices+=("|sox $f -r 44100 -c 2 -b 16 -p"); done
sox "${voices[@]}" "$out/tmp/voices.wav" 2>/dev/null
sox "$out/tmp/voices.wav" "$out/stereo/speech_voices44.wav" trim 0 20
# Synthetic speech.
espeak-ng -s 150 -w "$out/tmp/espeak.wav" "Twenty seconds of speech for the encoder. The quick brown fox \
jumps over the lazy dog, while six sharp castanets click in the distance. She sells sea shells by the \
sea shore; peter piper picked a peck of pickled peppers. How much wood would a woodchuck chuck if a \
woodchuck could chuck wood? Measure twice, cut once, and listen carefully to every consonant."
sox "$out/tmp/espeak.wav" -r 48000 -c 2 -b 16 "$out/stereo/speech_espeak48.wav" pad 0 20 trim 0 20

# Solo piano: the recorded notes of hedgewars-data played as a melody with overlapping decays.
piano_line "$out/stereo/solo_piano44.wav" 0.9 -3 1C 3E 5G 8C 5G 3E 2D 4F 6A 9D 6A 4F 3E 5G 7B 8C 7B 5G 1C 5G 8C

$py "$here/gen_signals.py" applause "$out/stereo/applause48.wav" 48000 20
$py "$here/gen_signals.py" clicks "$out/stereo/clicks44.wav" 44100 20
$py "$here/gen_signals.py" clicks "$out/stereo/clicks48.wav" 48000 20
$py "$here/gen_signals.py" tone "$out/stereo/tone48.wav" 48000 20
$py "$here/gen_signals.py" dense "$out/stereo/dense44.wav" 44100 20
sox -n -r 44100 -c 2 -b 16 "$out/stereo/pink44.wav" synth 20 pinknoise gain -12

# Six-channel mixes: front pair, centre, surround pair (see gen_signals.py six).
$py "$here/gen_signals.py" six "$out/six/s_rock44.wav" 44100 20 "$out/stereo/m_rock44.wav" \
  "$out/stereo/speech_voices44.wav" "$out/stereo/m_city44.wav"
$py "$here/gen_signals.py" six "$out/six/s_castle48.wav" 48000 20 "$out/stereo/m_castle48.wav" \
  "$out/stereo/speech_espeak48.wav" "$out/stereo/applause48.wav"
$py "$here/gen_signals.py" six "$out/six/s_piano44.wav" 44100 20 "$out/stereo/solo_piano44.wav" \
  "$out/stereo/m_oriental44.wav" "$out/stereo/clicks44.wav"
$py "$here/gen_signals.py" six "$out/six/s_march48.wav" 48000 20 "$out/stereo/m_march48.wav" \
  "$out/stereo/tone48.wav" "$out/stereo/m_battle48.wav"

# Speed material: 60 s of real music and 60 s of dense noise-like material (44100 Hz), and a
# six-channel minute made of the music.
ffmpeg -nostdin -loglevel error -y -ss 60 -t 60 -i "$hw/Music/Castle.ogg" -ac 2 -ar 44100 -c:a pcm_s16le "$out/speed/music60.wav"
ffmpeg -nostdin -loglevel error -y -ss 10 -t 60 -i "$hw/Music/City.ogg" -ac 2 -ar 44100 -c:a pcm_s16le "$out/tmp/city60.wav"
ffmpeg -nostdin -loglevel error -y -ss 0 -t 60 -i "$hw/Music/Rock.ogg" -ac 2 -ar 44100 -c:a pcm_s16le "$out/tmp/rock60.wav"
$py "$here/gen_signals.py" dense "$out/speed/dense60.wav" 44100 60
$py "$here/gen_signals.py" six "$out/speed/six60.wav" 44100 60 "$out/speed/music60.wav" "$out/tmp/rock60.wav" "$out/tmp/city60.wav"
rm -rf "$out/tmp"
echo "clips in $out: $(ls "$out"/stereo | wc -l) stereo, $(ls "$out"/six | wc -l) six-channel, $(ls "$out"/speed | wc -l) for speed"
