StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A dialog closed during a frame whose close handler has an ordinary script
-- error: the game ends as for any script error left in a handler (the
-- ordinary shutdown, which saves the player, and status 1), not with an
-- abort.
local state = {}

function initGame()
    local profile = ProfilesManager:addProfile("Closer")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "7")

    local dialog = CreateModalWindow()
    dialog.onModalFocusGain:add(function(w, on)
        if on then return end
        WriteInfo("dialog closing")
        state.hud:show()
    end)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        WriteInfo("frame " .. frames)
        if frames == 2 then dialog:destroy() end
    end)
end
