StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A handler ends the game with os.exit in the frame that destroyed an
-- entity: that destruction is carried out by the last pending pass, as the
-- scene is taken down. The entity's onDestroy makes new entities on their
-- way into the game layer, one of them moved on into a sprite of the scene;
-- they never arrive (the layer goes first), and are freed with the scene,
-- their own handlers heard.
function initGame()
    local victim = CreateEntity()
    local target = CreateSpriteEntity("")
    local freed = 0
    local function heard()
        freed = freed + 1
        if freed == 2 then WriteInfo("both made in the last pass freed at exit") end
    end
    victim.onDestroy:add(function()
        WriteInfo("victim destroyed in the last pass")
        CreateEntity().onDestroy:add(heard)
        local moved = CreateEntity()
        moved:attachTo(target)
        moved.onDestroy:add(heard)
    end)
    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 3 then
            WriteInfo("player quits")
            victim:destroy()
            os.exit(0)
        end
    end)
end
