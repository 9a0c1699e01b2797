StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Handlers that fire what called them without end, once from initGame and
-- once from an onUpdate in the main loop: each is cut with one Error row
-- naming its notification, and the game goes on to its ordinary exit.
local function slider() return createSliderEntity(nil, CreateSpriteEntity("")) end

function initGame()
    local a, b = slider(), slider()
    a.onValueChange:add(function(_, v) b:setValue(v + 0.001) end)
    b.onValueChange:add(function(_, v) a:setValue(v + 0.001) end)
    a:setValue(0.5)
    WriteInfo("initGame went on")

    local frames = 0
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        frames = frames + 1
        WriteInfo("frame " .. frames)
        if frames == 1 then
            local c, d = CreateEntity(), CreateEntity()
            c.onRename:add(function(_, old, new) d:setName(new .. "x") end)
            d.onRename:add(function(_, old, new) c:setName(new .. "x") end)
            c:setName("hero")
            WriteInfo("frame 1 went on")
        elseif frames == 3 then
            Application:getPlatform():exit()
        end
    end)
end
