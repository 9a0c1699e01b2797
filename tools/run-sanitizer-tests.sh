#!/bin/sh
# Builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the unit
# tests and the script-driven runs under them (the build's default target
# holds the game and lua_api_dump, which those runs and the API check use).
# QELT_JOBS caps the build's and the tests' parallel jobs (default: all cores).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
build="${QELT_BUILD_DIR:-$root/build-asan}"
cmake -G Ninja -S "$root" -B "$build" -DQELT_SANITIZE=ON -DQELT_BENCH=OFF >/dev/null
jobs="${QELT_JOBS:-$(nproc)}"
ninja -C "$build" -j "$jobs"
cd "$build"
export SDL_AUDIODRIVER=dummy QELT_NO_MESSAGE_BOX=1
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" --timeout 600 "$@"
