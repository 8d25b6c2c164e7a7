#!/usr/bin/env bash
# A second clip set for checking a change outside the material it was tuned on: other soundtracks
# of the same packages, another synthetic voice and speech rate, clicks and a piano line at lower
# levels (the block-type detector's energy floor sits near -36 dBFS), and six-channel mixes of
# them. Same layout as make_clips.sh, so score.py --clips DIR scores it. Nothing is committed.
#   bench/quality/make_check_clips.sh [OUT_DIR]      (default /tmp/velmora_check_clips)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/tmp/velmora_check_clips}
mkdir -p "$out/stereo" "$out/six" "$out/tmp"
py=/usr/bin/python3
source "$here/clip_lib.sh"
need_packages
excerpt m_desert44   "$hw/Music/Desert.ogg"                 25 44100
excerpt m_jungle48   "$hw/Music/Jungle.ogg"                 15 48000
excerpt m_pirate44   "$hw/Music/pirate.ogg"                 30 44100
excerpt m_snow48     "$hw/Music/snow.ogg"                   10 48000
excerpt m_chip44     "$st/antarctic/chipdisko.ogg"          20 44100
excerpt m_cave48     "$st/antarctic/arctic_cave.ogg"        30 48000

espeak-ng -v en-us+f3 -s 175 -w "$out/tmp/espeak.wav" "Pack my box with five dozen liquor jugs. A stitch in \
time saves nine, but a rolling stone gathers no moss. Bright vixens jump; dozy fowl quack. Sphinx of black \
quartz, judge my vow. Tick, tock, the clock struck twelve and the kettle whistled on the stove."
sox "$out/tmp/espeak.wav" -r 44100 -c 2 -b 16 "$out/stereo/speech_f3_44.wav" pad 0 20 trim 0 20
espeak-ng -v de -s 140 -w "$out/tmp/espeak_de.wav" "Zwanzig Sekunden Sprache: Kaffee, Tee und Kuchen. \
Fischers Fritz fischt frische Fische; frische Fische fischt Fischers Fritz. Zehn zahme Ziegen ziehen \
zehn Zentner Zucker zum Zoo."
sox "$out/tmp/espeak_de.wav" -r 48000 -c 2 -b 16 "$out/stereo/speech_de48.wav" pad 0 20 trim 0 20

# Clicks 12 and 24 dB lower than the main set's, and the piano line 15 dB lower.
$py "$here/gen_signals.py" clicks "$out/tmp/clicks.wav" 48000 20
sox "$out/tmp/clicks.wav" "$out/stereo/clicks_m12_48.wav" gain -12
$py "$here/gen_signals.py" clicks "$out/tmp/clicks44.wav" 44100 20
sox "$out/tmp/clicks44.wav" "$out/stereo/clicks_m24_44.wav" gain -24
piano_line "$out/stereo/piano_m18_44.wav" 1.3 -18 2D 4F 6A 9D 6A 4F 1C 5G 8C 5G 3E 7B

$py "$here/gen_signals.py" six "$out/six/s_desert44.wav" 44100 20 "$out/stereo/m_desert44.wav" \
  "$out/stereo/speech_f3_44.wav" "$out/stereo/m_pirate44.wav"
$py "$here/gen_signals.py" six "$out/six/s_snow48.wav" 48000 20 "$out/stereo/m_snow48.wav" \
  "$out/stereo/speech_de48.wav" "$out/stereo/clicks_m12_48.wav"
rm -rf "$out/tmp"
echo "clips in $out: $(ls "$out"/stereo | wc -l) stereo, $(ls "$out"/six | wc -l) six-channel"
