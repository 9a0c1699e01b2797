StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A level is cleared in a frame: an enemy's onDestroy destroys its health
-- bar, which dies with the level anyway; the double destroy writes an Error
-- row naming the bar. The player then quits with a screen open whose
-- onDestroy destroys its window layer, as the demo's screens do: at exit
-- everything is taken down, and that writes no row.
function initGame()
    local level = CreateEntity()
    level:setName("level")
    local enemy = CreateEntity()
    enemy:setName("enemy")
    enemy:attachTo(level)
    local bar = CreateEntity()
    bar:setName("bar")
    bar:attachTo(level)
    enemy.onDestroy:add(function() bar:destroy() end)

    local screen = CreateEntity()
    screen:setName("screen")
    local layer = CreateWindowLayerEntity()
    layer:setName("layer")
    screen.onDestroy:add(function()
        WriteInfo("screen goes")
        layer:destroy()
    end)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            WriteInfo("level cleared")
            level:destroy()
        elseif frames == 4 then
            WriteInfo("player quits")
            Application:getPlatform():exit()
        end
    end)
end
