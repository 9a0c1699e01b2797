StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The player quits with a level and a name dialog open. At exit, where
-- getGameRoot() is nil, the first onDestroy handler of the level and the
-- dialog's close handler fail; the handlers after them still run and store
-- the score and the typed name, which the second run finds saved.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")

local function state()
    return ProfilesManager:getCurrentProfile():getGameState()
end

function initGame()
    WriteInfo("handler errors at exit: run " .. RUN)
    if RUN == 2 then
        local profile = ProfilesManager:getProfile("Keeper")
        local kept = profile and profile:getGameState()
        for _, key in ipairs({"score", "name"}) do
            if kept and kept:hasState(key) then
                WriteInfo("kept " .. key .. " " .. kept:getState(key):get(0))
            else
                WriteError("lost " .. key)
            end
        end
        Application:getPlatform():exit()
        return
    end

    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)

    local level = CreateEntity()
    level:setName("level")
    level:setActive(false)
    level.onDestroy:add(function()
        WriteInfo("level handler 1")
        getGameRoot():getEntityNamed("hud"):show()
    end)
    level.onDestroy:add(function()
        WriteInfo("level handler 2")
        state():setState("score", "42")
    end)

    local dialog = CreateModalWindow()
    local field = createTextFieldEntity()
    field:setName("nameField")
    field:attachTo(dialog)
    dialog:registerControl(field)
    dialog:switchControlFocus(field, nil)
    field:setText("Ann")
    dialog.onModalFocusGain:add(function(w, on)
        if on then return end
        WriteInfo("dialog closing")
        getGameRoot():getEntityNamed("level"):setActive(true)
    end)
    field.onEditingFinished:add(function(changed, text)
        WriteInfo("name field finished")
        state():setState("name", text)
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
