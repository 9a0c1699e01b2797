-- Starfall, the example game of docs/game-guide.md: a title screen, a round
-- of falling stars to click, a pause window and a results screen, with a
-- sound and a best score kept in the player's saved game state.
-- The engine runs this file once the window exists, then calls initGame().

StringManager:loadStrings(STRINGS_FILE_PATH, false)

dofile("Data/Scripts/Ui.lua")
dofile("Data/Scripts/BestScore.lua")
dofile("Data/Scripts/Screens.lua")

-- Called once, at the end of start-up: build the first screen.
function initGame()
    BestScore.choosePlayer()
    Screens.show("title")
end

-- Called when the window loses the input focus: a running round pauses.
function appFocusLost()
    Screens.pause()
end

-- Called when the window gets the focus back; the player resumes by hand.
function appFocusGain()
end
