#!/usr/bin/env bash
# Installs every build and test dependency on a fresh Debian 12 machine (run as root).
# Idempotent: packages already present are left alone, and apt is only asked when
# something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg mpg123 lame sox twolame libfftw3-dev time
  python3 python3-numpy python3-scipy
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
  wine wine32
  xvfb x11-apps
)

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ $need_i386 -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

# The mingw cross compiler must use the posix thread model (OpenMP needs it).
if command -v update-alternatives >/dev/null; then
  for t in gcc g++; do
    alt=/usr/bin/i686-w64-mingw32-$t-posix
    [ -x "$alt" ] && update-alternatives --set i686-w64-mingw32-$t "$alt" >/dev/null 2>&1 || true
  done
fi
echo "setup: all dependencies present"
