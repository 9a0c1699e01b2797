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
# Message boxes would wait for a click under Xvfb; their text still goes to stderr.
export QELT_NO_MESSAGE_BOX=1
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs" --timeout 300 "$@"
