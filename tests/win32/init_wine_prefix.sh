#!/bin/sh
# Creates the wine prefix that the Windows tests run in, inside the build tree, so that neither a
# missing configuration (wine creates one on first use and says so on standard error) nor a stale
# one from elsewhere ever reaches a test. Reused while its ready mark is there.
set -eu
prefix=$1
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: the Windows tests will skip"
  exit 0
fi
if [ -f "$prefix/.velmora-ready" ] && [ -f "$prefix/system.reg" ]; then
  echo "wine prefix ready: $prefix"
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installers: the tests run console programs and plain DLLs only.
export WINEDLLOVERRIDES="mscoree=;mshtml="
wineboot --init >/dev/null 2>&1 || true
wineserver -w
if [ ! -f "$prefix/system.reg" ]; then
  echo "could not create the wine prefix $prefix" >&2
  exit 1
fi
touch "$prefix/.velmora-ready"
echo "wine prefix created: $prefix"
