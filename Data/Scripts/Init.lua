-- The game's first script: the engine runs it once the window exists, then
-- calls initGame().

StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Ends the game through the engine's own exit path: the current frame
-- completes, then the engine shuts down in order and saves the profiles.
function quitGame()
    Application:getPlatform():exit()
end

dofile("Data/Scripts/Demo/Interface.lua")
dofile("Data/Scripts/Demo/Screens.lua")
dofile("Data/Scripts/DemoSprites.lua")
dofile("Data/Scripts/TitleScreen.lua")
dofile("Data/Scripts/OptionsScreen.lua")
dofile("Data/Scripts/ProfilesScreen.lua")
dofile("Data/Scripts/ShowcaseScreen.lua")

-- The custom cursor: an arrow of our own, tinted over things to press. The
-- player's preference picks it or the system pointer.
local function setUpCursor()
    local cursor = GetCursorEntity()
    if not cursor then return end
    local arrow = CreateSpriteEntity("Data/Interface/cursor.png")
    arrow:setHotSpot(-12, -14)
    cursor:setSpriteCursor("CursorDefault", arrow)
    local hand = CreateSpriteEntity("Data/Interface/cursor.png")
    hand:setHotSpot(-12, -14)
    hand:setColor(0.6, 1, 0.7, 1)
    cursor:setSpriteCursor("CursorActive", hand)
end

-- The title music, faded in, playing under every screen.
local function startMusic()
    local music = CreateMusicTrack("Data/Music/title.wav")
    music:setName("title music")
    music:setRepeated(true)
    music:setFadeDuration(2.5)
    music:play()
    return music
end

-- A console command of the demo's own: "screen options" shows that screen.
local function addConsoleCommands()
    if not Console then return end
    Console:registerCommand("screen"):setAction("showScreen")
end

function initGame()
    WriteInfo("initGame: " .. StringManager:getString("TITLE_SE"))
    currentPlayer()
    setUpCursor()
    startMusic()
    addConsoleCommands()
    startDemo()
end

function appFocusLost()
    WriteInfo("Game paused")
end

function appFocusGain()
    WriteInfo("Game resumed")
end
