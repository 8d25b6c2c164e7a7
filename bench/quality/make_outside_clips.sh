#!/usr/bin/env bash
# Clip sets from packages the encoder was never tuned on, for a last check of a change: game
# soundtracks and sound effects of neverball-data (NAME=neverball), of wesnoth-1.16-music and
# frozen-bubble-data (NAME=wesnoth) or of warzone2100-music and extremetuxracer-data
# (NAME=warzone), synthetic speech, and two six-channel mixes of them. Same
# layout as make_clips.sh, so score.py --clips DIR scores it. Once a set has been used to judge a
# change it is no longer outside: the next check wants a package not listed here.
#   bench/quality/make_outside_clips.sh NAME [OUT_DIR]      (default /tmp/velmora_NAME_clips)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
name=${1:?usage: make_outside_clips.sh neverball|wesnoth|warzone [OUT_DIR]}
out=${2:-/tmp/velmora_${name}_clips}
py=/usr/bin/python3
source "$here/clip_lib.sh"
need_packages
case "$name" in
  neverball) packages=(neverball-data) ;;
  wesnoth) packages=(wesnoth-1.16-music frozen-bubble-data) ;;
  warzone) packages=(warzone2100-music extremetuxracer-data) ;;
  *) echo "make_outside_clips.sh: unknown set $name" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
mkdir -p "$out/stereo" "$out/six" "$out/tmp"

# effects SOURCE_DIR RATE NAME GAP [SUFFIX]: the first 24 sound effects (.ogg unless SUFFIX) one
# after another, GAP seconds of silence after each (attacks after silence), 20 s.
effects() {
  local parts=() f
  for f in $(find "$1" -name "*.${5:-ogg}" ! -name "*mainzik*" | sort | head -24); do
    parts+=("|sox $f -r $2 -c 2 -b 16 -p pad 0 $4")
  done
  sox "${parts[@]}" "$out/tmp/fx.wav" 2>/dev/null
  sox "$out/tmp/fx.wav" "$out/stereo/$3.wav" trim 0 20 pad 0 20 trim 0 20
}

if [ "$name" = neverball ]; then
  bg=/usr/share/games/neverball/bgm
  excerpt n_track1_44 "$bg/track1.ogg" 30 44100
  excerpt n_track2_48 "$bg/track2.ogg" 15 48000
  excerpt n_track3_44 "$bg/track3.ogg" 40 44100
  excerpt n_track4_48 "$bg/track4.ogg" 20 48000
  excerpt n_track5_44 "$bg/track5.ogg" 10 44100
  excerpt n_track6_48 "$bg/track6.ogg" 25 48000
  excerpt n_title_44 "$bg/title.ogg" 5 44100
  effects /usr/share/games/neverball/snd 48000 n_fx48 0.4
  espeak-ng -s 160 -v en-us -w "$out/tmp/sp.wav" "A ball rolls across the tilted board, past the coins and \
over the narrow bridge. Careful now: one wrong move and it drops into the void. The clock keeps ticking \
while the goal slowly opens."
  sox "$out/tmp/sp.wav" -r 44100 -c 2 -b 16 "$out/stereo/n_speech44.wav" pad 0 20 trim 0 20
  s=$out/stereo
  $py "$here/gen_signals.py" six "$out/six/s_n_track1_44.wav" 44100 20 "$s/n_track1_44.wav" "$s/n_speech44.wav" "$s/n_track5_44.wav"
  $py "$here/gen_signals.py" six "$out/six/s_n_track4_48.wav" 48000 20 "$s/n_track4_48.wav" "$s/n_fx48.wav" "$s/n_track2_48.wav"
elif [ "$name" = warzone ]; then
  wz=/usr/share/games/warzone2100/music/albums
  excerpt z_track1_48 "$wz/original_soundtrack/track1.opus" 60 48000
  excerpt z_track6_48 "$wz/legacy_soundtrack/track6.opus" 90 48000
  excerpt z_track12_44 "$wz/legacy_soundtrack/track12.opus" 45 44100
  excerpt z_track20_44 "$wz/aftermath_soundtrack/track20.opus" 120 44100
  excerpt z_menu_48 "$wz/aftermath_soundtrack/menu_enhanced.opus" 30 48000
  et=/usr/share/games/etr/music
  excerpt e_race1_44 "$et/race1-jt.ogg" 20 44100
  excerpt e_freezing_48 "$et/freezingpoint.ogg" 10 48000
  effects /usr/share/games/etr/sounds 44100 e_fx44 0.3 wav
  espeak-ng -s 150 -v en-gb -w "$out/tmp/sp.wav" "Commander, the enemy base lies beyond the northern ridge. \
Our scouts report heavy artillery near the river crossing. Build the research facility first, then \
send the tanks along the eastern road before nightfall."
  sox "$out/tmp/sp.wav" -r 48000 -c 2 -b 16 "$out/stereo/z_speech48.wav" pad 0 20 trim 0 20
  s=$out/stereo
  $py "$here/gen_signals.py" six "$out/six/s_z_track12_44.wav" 44100 20 "$s/z_track12_44.wav" "$s/e_fx44.wav" "$s/e_race1_44.wav"
  $py "$here/gen_signals.py" six "$out/six/s_z_track1_48.wav" 48000 20 "$s/z_track1_48.wav" "$s/z_speech48.wav" "$s/z_menu_48.wav"
else
  w=/usr/share/games/wesnoth/1.16/data/core/music
  excerpt w_battle_epic_48 "$w/battle-epic.ogg" 40 48000
  excerpt w_elvish_44 "$w/elvish-theme.ogg" 30 44100
  excerpt w_northerners_48 "$w/northerners.ogg" 20 48000
  excerpt w_revelation_44 "$w/revelation.ogg" 50 44100
  excerpt w_siege_44 "$w/siege_of_laurelmor.ogg" 60 44100
  excerpt w_knolls_48 "$w/knolls.ogg" 25 48000
  excerpt f_main_44 /usr/share/games/frozen-bubble/snd/frozen-mainzik-1p.ogg 30 44100
  effects /usr/share/games/frozen-bubble/snd 44100 f_fx44 0.35
  s=$out/stereo
  $py "$here/gen_signals.py" six "$out/six/s_w_siege_44.wav" 44100 20 "$s/w_siege_44.wav" "$s/f_fx44.wav" "$s/w_elvish_44.wav"
  $py "$here/gen_signals.py" six "$out/six/s_w_battle_48.wav" 48000 20 "$s/w_battle_epic_48.wav" "$s/w_northerners_48.wav" "$s/w_knolls_48.wav"
fi
rm -rf "$out/tmp"
ls "$out/stereo" "$out/six"
