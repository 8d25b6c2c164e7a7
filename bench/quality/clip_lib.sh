# Shared by the clip-set builders (sourced, not run): packages, excerpts of recordings and the
# piano line played from hedgewars-data's recorded notes. Expects $out to name the set's folder.

hw=/usr/share/games/hedgewars/Data
st=/usr/share/games/supertux2/music

# Installs with apt-get whichever of the builders' packages are missing.
need_packages() {
  local need=() p
  for p in hedgewars-data supertux-data espeak-ng ffmpeg sox python3-numpy python3-scipy; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
}

# excerpt NAME SOURCE START RATE [SECONDS]: stereo 16-bit WAV
excerpt() {
  ffmpeg -nostdin -loglevel error -y -ss "$3" -t "${5:-20}" -i "$2" -ac 2 -ar "$4" -c:a pcm_s16le "$out/stereo/$1.wav"
}

# piano_line OUT.wav SPACING LEVEL NOTE...: the notes one after another, SPACING seconds apart,
# decays overlapping, 20 s at 44100 Hz, normalised to LEVEL dBFS.
piano_line() {
  local dest=$1 spacing=$2 level=$3 args=() i
  shift 3
  local notes=("$@")
  for i in "${!notes[@]}"; do
    args+=("|sox $hw/Sounds/${notes[$i]}.ogg -r 44100 -c 2 -p pad $(echo "$i * $spacing" | bc)")
  done
  sox -m "${args[@]}" -b 16 "$out/tmp/piano.wav" 2>/dev/null
  sox "$out/tmp/piano.wav" "$dest" pad 0 20 trim 0 20 norm "$level"
}
