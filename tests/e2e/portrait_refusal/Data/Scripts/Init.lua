StringManager:loadStrings(STRINGS_FILE_PATH, false)

function initGame()
    WriteInfo("initGame")
    WriteInfo("storage " .. Application:getPlatform():getStoragePath())
    -- The engine's own exit path: the loop still completes its pass.
    Application:getPlatform():exit()
end
