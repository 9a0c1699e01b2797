StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- renderToFile draws the object through a picture of its own; a visibility
-- handler the draw runs leaves the call by an error. The picture still goes
-- with the frame's destructions.

function initGame()
    local sprite = CreateSpriteEntity("")
    sprite:setSize(16, 16)
    sprite:setColor(0, 1, 0, 1)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            -- Drawn shown until now: hidden, it tells its handler at the
            -- next draw, which is the picture's.
            sprite.onChangeVisibility:add(function() error("the visibility handler leaves") end)
            sprite:setVisible(false)
            local ok, err = pcall(renderToFile, sprite, "leaving.png", Vector2f(8, 8))
            WriteInfo("render left by the handler " .. tostring(not ok and tostring(err):find("the visibility handler leaves") ~= nil))
        elseif frames == 4 then
            WriteInfo("picture gone a frame later " .. tostring(getGameRoot():getEntityNamed("renderToFileRTT") == nil))
            Application:getPlatform():exit()
        end
    end)
end
