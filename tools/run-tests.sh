#!/bin/sh
# Builds everything and runs every test (unit tests and script-driven runs of
# the game under a virtual X server). Installs missing Debian packages first.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
build="${QELT_BUILD_DIR:-$root/build}"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build"
jobs=$(nproc 2>/dev/null || echo 2)
cd "$build"
export SDL_AUDIODRIVER=dummy
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
