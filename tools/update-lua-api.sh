#!/bin/sh
# Rewrites docs/lua-api.md from the engine's own Lua state (run it after
# changing any Lua registration or docs/lua-api-notes.txt, then commit the file).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake -G Ninja -S "$root" -B "$build"
ninja -C "$build" lua_api_dump
"$build/tools/lua_api_dump/lua_api_dump" --source-dir "$root" "$root/docs/lua-api.md"
echo "Wrote $root/docs/lua-api.md"
