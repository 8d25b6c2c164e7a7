#!/usr/bin/env bash
# Installs what is missing, builds every configuration (native release, ASan/UBSan debug, 32-bit
# Windows cross build) and runs every test. Tests that need ../shared skip with a message when it
# is absent.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset debug-asan >/dev/null
cmake --build --preset debug-asan -j "$jobs"

echo "== release: every test"
ctest --preset release -j "$jobs" --timeout 900
echo "== debug-asan: every test but the Windows ones"
ctest --preset debug-asan -j "$jobs" --timeout 1800 -LE win32
