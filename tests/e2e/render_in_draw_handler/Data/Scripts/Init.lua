StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A visibility handler that the frame's draw runs calls renderToFile, whose
-- own draw runs another visibility handler that leaves by an error: the
-- error leaves with renderToFile, where the script's pcall catches it, and
-- the game goes on.

function initGame()
    local outer = CreateSpriteEntity("")
    outer:setSize(16, 16)
    local inner = CreateSpriteEntity("")
    inner:setSize(16, 16)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            local failed = false
            inner.onChangeVisibility:add(function()
                if failed then return end
                failed = true
                error("the inner handler leaves")
            end)
            outer.onChangeVisibility:add(function()
                local ok, err = pcall(renderToFile, inner, "inner.png", Vector2f(8, 8))
                WriteInfo("caught inside the draw handler " ..
                          tostring(not ok and tostring(err):find("the inner handler leaves") ~= nil))
            end)
            -- Both hidden: the frame's draw meets the outer one first.
            outer:setVisible(false)
            inner:setVisible(false)
        elseif frames == 4 then
            WriteInfo("the game goes on")
            Application:getPlatform():exit()
        end
    end)
end
