#!/usr/bin/env bash
# Installs what is missing, builds every configuration (native release, ASan/UBSan debug, 32-bit
# Windows cross build, ThreadSanitizer for the plug-in's threads) and runs every test. Tests that need ../shared skip with a message when it
# is absent. Every configuration runs even when an earlier one fails; the summary at the end lists
# each one's result and the exit status is non-zero when any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all

summary=()
failed=0
# step NAME COMMAND...: runs one step and records its result.
step() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    summary+=("ok      $name")
    return 0
  fi
  summary+=("FAILED  $name")
  failed=1
  return 1
}
build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

release_built=0 asan_built=0
step "release: build" build release && release_built=1
# The Windows tests of the release run need the cross build.
step "win32: build" build win32
if [ $release_built -eq 1 ]; then
  step "release: every test" ctest --preset release -j "$jobs" --timeout 900
else
  summary+=("skipped release: every test (no build)")
fi
step "debug-asan: build" build debug-asan && asan_built=1
if [ $asan_built -eq 1 ]; then
  step "debug-asan: every test but the Windows ones" ctest --preset debug-asan -j "$jobs" --timeout 1800 -LE win32
else
  summary+=("skipped debug-asan: every test but the Windows ones (no build)")
fi
# The plug-in's host and decode threads and the spatial analyser's refinement worker under
# ThreadSanitizer (the preset builds the plug-in tests and the encoder engine's unit tests).
if step "tsan: build" build tsan; then
  step "tsan: the plug-in and engine tests" ctest --preset tsan -j "$jobs" --timeout 1800
else
  summary+=("skipped tsan: the plug-in and engine tests (no build)")
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $failed
