StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Finalizers run as the game closes, newest first, the engine's own last. A
-- later one asks the collector for a collection and a step; the older one
-- still calls the engine afterwards.

older = setmetatable({}, {__gc = function()
    local sprite = CreateSpriteEntity("")
    WriteInfo("older finalizer called the engine: " .. tostring(sprite))
end})

function initGame()
    newer = setmetatable({}, {__gc = function()
        WriteInfo("newer finalizer collects: " .. tostring(collectgarbage("collect")) .. " " ..
            tostring(collectgarbage("step")))
    end})
    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then Application:getPlatform():exit() end
    end)
end
