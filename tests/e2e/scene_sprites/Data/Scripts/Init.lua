StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Sprites in the real game: a sprite on a missing image, zero frame sizes
-- and counts (no crash, no hang), a key-framed move finishing through the
-- frame loop, and destruction through the pending pass.
function initGame()
    local broken = CreateSpriteEntityInstant("Data/Textures/missing.png")
    broken:setAnimationFrameSize(0, 0)
    broken:setFramesCount(0)
    broken:setMode(6)
    broken:setFPS(30)
    broken:play()
    WriteInfo("broken sprite size " .. broken:getWidth() .. "x" .. broken:getHeight())
    WriteInfo("sprite named " .. tostring(string.match(broken:getName(), "^missing%.png #%d+$") ~= nil))

    local mover = CreateSpriteEntity("")
    mover:setSize(10, 10)
    local fx = CreateAnimationEffector()
    fx:attachTo(mover)
    fx:setKey(1, 0, 0)
    fx:setKey(1, 0.3, 30)
    fx:play()
    fx.onFinish:add(function()
        WriteInfo("move finished at x " .. mover:getX())
        mover:destroy()
    end)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 3 then broken:setFramesCount(0) end
        if frames == 40 then
            WriteInfo("mover gone " .. tostring(getGameRoot():getEntityNamed("SpriteEntity") == nil))
            logContent()
            Application:getPlatform():exit()
        end
    end)
end
