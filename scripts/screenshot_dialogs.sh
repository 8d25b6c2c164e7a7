#!/usr/bin/env bash
# Takes screenshots of in_velmora.dll's configuration and about dialogs, as the Windows build
# draws them under wine on a virtual display (Xvfb), and stores them as PNG in docs/.
# Needs the win32 build (cmake --preset win32 && cmake --build --preset win32) and the packages
# xvfb, x11-apps and ffmpeg (scripts/setup.sh). Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/win32
for f in "$build/plugin/in_velmora.dll" "$build/tools/velmora_play.exe"; do
  [ -f "$f" ] || { echo "missing $f: build the win32 preset first" >&2; exit 1; }
done

export WINEPREFIX="$PWD/$build/wineprefix-x11" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  # Without a window manager wine draws the frames and captions itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  wineserver -w
fi

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

mkdir -p docs
shoot() {  # shoot <window title> <png> <velmora_play commands...>
  local title=$1 png=$2
  shift 2
  wine "$build/tools/velmora_play.exe" "$build/plugin/in_velmora.dll" hold 6000 "$@" >/dev/null 2>&1 &
  local host=$!
  local shot
  shot=$(mktemp --suffix=.xwd)
  for _ in $(seq 50); do
    if xwd -silent -name "$title" -out "$shot" 2>/dev/null; then break; fi
    sleep 0.2
  done
  sleep 1.5  # let the dialog finish drawing
  # The whole screen, cut to the dialog: the part that is not the black background.
  xwd -silent -root -out "$shot"
  local crop
  crop=$(ffmpeg -v error -i "$shot" -f rawvideo -pix_fmt rgb24 - | python3 -c '
import sys
w, h = 800, 600
d = sys.stdin.buffer.read()
xs, ys = [], []
for y in range(h):
    row = d[3 * w * y:3 * w * (y + 1)]
    if row.count(0) != len(row):
        ys.append(y)
        xs += [x for x in range(w) if row[3 * x:3 * x + 3] != b"\0\0\0"][:1]
        xs += [x for x in range(w - 1, -1, -1) if row[3 * x:3 * x + 3] != b"\0\0\0"][:1]
print(f"{max(xs) - min(xs) + 1}:{max(ys) - min(ys) + 1}:{min(xs)}:{min(ys)}")')
  ffmpeg -v error -y -i "$shot" -vf "crop=$crop" -frames:v 1 "$png"
  rm -f "$shot"
  wait "$host"
  echo "wrote $png"
}
shoot "Draveth Velmora" docs/config_dialog.png config 1
shoot "About Draveth Velmora Winamp Plugin V1.1.0" docs/about_dialog.png about 1
