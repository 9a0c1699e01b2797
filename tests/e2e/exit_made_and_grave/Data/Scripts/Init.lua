StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- What handlers do while the scene is taken down at exit. A dialog still
-- open when the player quits hears its close handler, which makes entities,
-- a tween and a shot of a sprite: all of it is freed with the scene. The
-- root is no longer the manager's while it goes: the handler's hit test and
-- log of the scene are refused. An
-- entity a script put on the grave (the hidden parent of effectors that run
-- nowhere) hears its onDestroy after the root is gone: its hit test and its
-- log of the scene answer nothing, and the shutdown goes on.
function initGame()
    local quad = CreateSpriteEntity("")
    quad:setSize(16, 16)
    local dialog = CreateModalWindow()
    dialog.onModalFocusGain:add(function(w, on)
        if on then return end
        WriteInfo("dialog closing at exit")
        WriteInfo("hit test while the root goes: " .. tostring(findResponderAtScrPos(Vector2f(1, 1))))
        logContent()
        renderToFile(quad, "shot.png", Vector2f(16, 16))
        CreateTextEntity():setText("made at exit")
        createTextFieldEntity()
        local spin = CreateAnimationEffector()
        spin:attachTo(CreateRenderedObject())
        CreateAnimationEffector()
        WriteInfo("dialog made its things")
    end)
    local grave = CreateAnimationEffector():getTarget()
    local kept = CreateEntity()
    kept:attachTo(grave)
    kept.onDestroy:add(function()
        WriteInfo("on the grave, destroyed at exit")
        WriteInfo("hit test: " .. tostring(findResponderAtScrPos(Vector2f(1, 1))))
        logContent()
        WriteInfo("grave handler done")
    end)
    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 3 then
            WriteInfo("player quits")
            Application:getPlatform():exit()
        end
    end)
end
