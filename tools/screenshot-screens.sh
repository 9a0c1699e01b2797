#!/bin/sh
# Has the engine photograph each screen of the demo: runs the game on the
# build tree's Data/ under a virtual X server, shows the title, options,
# players and 3D-and-video screens in turn, saves each with the engine's
# saveFramebufferToFile (a JPEG in the storage folder), has the engine write
# it again as a PNG with saveTextureToFile, and copies the pictures to
# docs/screenshots/<screen>.png.
#
# The repository's Data/ is never changed: the game runs from a temporary
# folder holding a link to the executable and a copy of the build's Data/
# whose Init.lua loads one extra script at its end.
#
# Usage: tools/screenshot-screens.sh   (QELT_BUILD_DIR picks the build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QELT_BUILD_DIR:-$root/build}"

if [ ! -x "$build/qelt_game" ] || [ ! -d "$build/Data/Models" ]; then
    cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ninja -C "$build" qelt_game
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/game" "$work/home"
# The game makes its own folder the working folder and the resource root.
ln "$build/qelt_game" "$work/game/qelt_game" 2>/dev/null || cp "$build/qelt_game" "$work/game/qelt_game"
cp -RL "$build/Data" "$work/game/Data"

cat > "$work/game/Data/Scripts/ScreenshotScreens.lua" <<'LUA'
-- Injected by tools/screenshot-screens.sh: after the game's own initGame,
-- show each screen, let it play a while, save the window, then quit.
local gameInit = initGame
function initGame()
    gameInit()
    -- The pictures are taken in windowed mode, at the world's own size.
    local window = Application:getPlatform():getWindow()
    if window and window:isFullscreen() then window:setFullscreen(false) end
    local shots = {
        {screen = "title", frames = 45},
        {screen = "options", frames = 40},
        {screen = "profiles", frames = 40},
        {screen = "showcase", frames = 90},
    }
    local index, frames = 1, 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        local shot = shots[index]
        if not shot then return end
        if frames == 0 and currentScreenName() ~= shot.screen then showScreen(shot.screen) end
        frames = frames + 1
        if frames == shot.frames then
            -- The screenshot call writes a JPEG; read back as a texture, the
            -- engine writes it again as a PNG into the working folder.
            saveFramebufferToFile(shot.screen .. ".jpg")
            local picture = CreateSavedSpriteEntityInstant(shot.screen .. ".jpg")
            picture:hide()
            saveTextureToFile(picture:getTexture(), "screenshots/" .. shot.screen .. ".png")
            picture:destroy()
            WriteInfo("screenshot-screens: saved " .. shot.screen .. ".png")
            index, frames = index + 1, 0
            if not shots[index] then Application:getPlatform():exit() end
        end
    end)
end
LUA
printf '\ndofile("Data/Scripts/ScreenshotScreens.lua")\n' >> "$work/game/Data/Scripts/Init.lua"
mkdir -p "$work/game/screenshots"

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

mkdir -p "$root/docs/screenshots"
for screen in title options profiles showcase; do
    shot="$work/game/screenshots/$screen.png"
    if [ ! -s "$shot" ]; then
        echo "no picture of the $screen screen was written; the game's output:" >&2
        tail -40 "$work/run.log" >&2
        exit 1
    fi
    cp "$shot" "$root/docs/screenshots/$screen.png"
    echo "wrote $root/docs/screenshots/$screen.png"
done
