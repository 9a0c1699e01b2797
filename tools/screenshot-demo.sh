#!/bin/sh
# Runs the game on the bundled Data/ under a virtual X server, lets the title
# screen play for about 90 frames, saves the window with saveFramebufferToFile
# and copies the picture to docs/title-screen.jpg.
#
# The repository's Data/ is never changed: the game runs from a temporary
# folder holding a link to the executable and a copy of Data/ whose Init.lua
# loads one extra script at its end.
#
# Usage: tools/screenshot-demo.sh [frames]   (QELT_BUILD_DIR picks the build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QELT_BUILD_DIR:-$root/build}"
frames="${1:-90}"
case "$frames" in ''|*[!0-9]*) echo "frames must be a number" >&2; exit 2 ;; esac

if [ ! -x "$build/qelt_game" ]; then
    cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ninja -C "$build" qelt_game
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/game" "$work/home"
# The game makes its own folder the working folder and the resource root.
ln "$build/qelt_game" "$work/game/qelt_game" 2>/dev/null || cp "$build/qelt_game" "$work/game/qelt_game"
cp -R "$root/Data" "$work/game/Data"

cat > "$work/game/Data/Scripts/ScreenshotDemo.lua" <<LUA
-- Injected by tools/screenshot-demo.sh: after the game's own initGame, count
-- frames, save the window, then quit.
local gameInit = initGame
function initGame()
    gameInit()
    -- The picture is taken in windowed mode, at the world's own size.
    local window = Application:getPlatform():getWindow()
    if window and window:isFullscreen() then window:setFullscreen(false) end
    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == $frames then
            saveFramebufferToFile("title-screen.jpg")
            WriteInfo("screenshot-demo: saved " .. Application:getPlatform():getStoragePath() .. "title-screen.jpg")
            Application:getPlatform():exit()
        end
    end)
end
LUA
printf '\ndofile("Data/Scripts/ScreenshotDemo.lua")\n' >> "$work/game/Data/Scripts/Init.lua"

(
    cd "$work/game"
    HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.local/state" \
    SDL_AUDIODRIVER=dummy QELT_NO_MESSAGE_BOX=1 \
        timeout 120 xvfb-run -a -s "-screen 0 1920x1080x24" ./qelt_game
) > "$work/run.log" 2>&1 || {
    echo "the game failed; its output:" >&2
    tail -40 "$work/run.log" >&2
    exit 1
}

shot=$(find "$work/home/.local/share" -name title-screen.jpg -type f | head -n 1)
if [ -z "$shot" ]; then
    echo "no screenshot was written; the game's output:" >&2
    tail -40 "$work/run.log" >&2
    exit 1
fi
mkdir -p "$root/docs"
cp "$shot" "$root/docs/title-screen.jpg"
echo "wrote $root/docs/title-screen.jpg"
