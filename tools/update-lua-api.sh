#!/bin/sh
# Rewrites docs/lua-api.md from the engine's own Lua state (run it after
# changing any Lua registration or docs/lua-api-notes.txt, then commit the file).
# The reference is written in any case; the script fails, listing them, while
# a registered entry has no sentence or argument names in docs/lua-api-notes.txt
# or a sentence there names something the engine does not register.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake -G Ninja -S "$root" -B "$build"
ninja -C "$build" lua_api_dump
status=0
"$build/tools/lua_api_dump/lua_api_dump" --source-dir "$root" "$root/docs/lua-api.md" || status=$?
echo "Wrote $root/docs/lua-api.md"
[ "$status" -eq 0 ] || echo "Fix docs/lua-api-notes.txt for the entries above and run this again." >&2
exit "$status"
