StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The player quits while the pause dialog is open. Its close handler runs
-- when the scene is taken down at exit, where getGameRoot() is already nil,
-- so resuming the world there fails: the error gets its rows and the
-- shutdown goes on and saves the player. The second run finds the player's
-- progress as it was left.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")

function initGame()
    WriteInfo("closing dialog: run " .. RUN)
    if RUN == 2 then
        local profile = ProfilesManager:getProfile("Quitter")
        local state = profile and profile:getGameState()
        if state and state:hasState("level") then
            WriteInfo("player Quitter at level " .. state:getState("level"):get(0))
        else
            WriteError("the player's progress was lost")
        end
        Application:getPlatform():exit()
        return
    end

    local profile = ProfilesManager:addProfile("Quitter")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "3")

    local world = CreateEntity()
    world:setName("world")
    world:setActive(false)
    world.onDestroy:add(function()
        WriteInfo("world destroyed, game root " .. tostring(getGameRoot()))
    end)

    local pause = CreateModalWindow()
    pause.onModalFocusGain:add(function(w, on)
        if on then return end
        WriteInfo("pause dialog closing")
        getGameRoot():getEntityNamed("world"):setActive(true)
    end)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            WriteInfo("player quits")
            Application:getPlatform():exit()
        end
    end)
end
