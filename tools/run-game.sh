#!/bin/sh
# Builds the game and runs it on the bundled demo content in Data/.
# Installs missing Debian packages first.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
build="${QELT_BUILD_DIR:-$root/build}"
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" qelt_game
exec "$build/qelt_game" "$@"
