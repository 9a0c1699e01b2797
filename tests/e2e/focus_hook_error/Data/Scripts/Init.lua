StringManager:loadStrings(STRINGS_FILE_PATH, false)

function initGame()
    WriteInfo("initGame done")
end

-- Runs from the main loop when the window becomes active: the error leaves a
-- handler while the loop turns.
function appFocusGain()
    WriteInfo("focus gained")
    error("focus hook failed on purpose")
end
