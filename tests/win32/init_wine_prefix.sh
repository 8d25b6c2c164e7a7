#!/bin/sh
# Creates the wine prefix that the Windows tests run in, inside the build tree, so that neither a
# missing configuration (wine creates one on first use and says so on standard error) nor a stale
# one from elsewhere ever reaches a test. Windows are made by wine's "null" graphics driver, so
# that message boxes and dialogs of the plug-in exist (and can be read and clicked by the test
# host) without a display. Reused while its ready mark is there.
set -eu
prefix=$1
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: the Windows tests will skip"
  exit 0
fi
mark="null graphics driver"
if [ -f "$prefix/system.reg" ] && grep -qx "$mark" "$prefix/.velmora-ready" 2>/dev/null; then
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
if ! wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1; then
  echo "could not select wine's null graphics driver in $prefix" >&2
  exit 1
fi
wineserver -w
echo "$mark" > "$prefix/.velmora-ready"
echo "wine prefix created: $prefix"
