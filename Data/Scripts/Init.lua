-- The game's first script: the engine runs it once the window exists, then
-- calls initGame().

StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Ends the game through the engine's own exit path: the current frame
-- completes, then the engine shuts down in order and saves the profiles.
function quitGame()
    Application:getPlatform():exit()
end

dofile("Data/Scripts/DemoSprites.lua")
dofile("Data/Scripts/TitleScreen.lua")

function initGame()
    WriteInfo("initGame: " .. StringManager:getString("TITLE_SE"))
    showDemoSprites()
    showTitleScreen()
end

function appFocusLost()
    WriteInfo("Game paused")
end

function appFocusGain()
    WriteInfo("Game resumed")
end
