StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The real pointer rests on an entity; in one frame a script moves it to
-- another parent and queues more moves after it. At the frame's end the
-- move makes the new parent's onFocusIn run, which ends the game with
-- os.exit(3) or fails with error(). The frame's other moves are applied all
-- the same: each moved entity dies under its new parent when the scene is
-- taken down, and the player is saved.
local X = dofile("Data/Scripts/XDriver.lua")
local ENDING = os.getenv("QELT_E2E_ENDING") or "exit3"

local parentA, parentB, item
local movers = {}

local function sprite(name, w, h)
    local s = CreateSpriteEntity("")
    s:setName(name)
    s:setSize(w, h)
    return s
end

local steps = X.join({X.focusStep()}, {
    {send = function() X.send("xdotool mousemove --window {window} 400 300") end},
    {after = function()
        local p = X.pointer()
        parentA = sprite("parentA", 200, 200)
        parentA:setPosition(p)
        parentB = sprite("parentB", 200, 200)
        parentB:setPosition(Vector2f(p.x + 300, p.y))
        item = sprite("item", 40, 40)
        item:attachTo(parentA)
        for i = 1, 3 do
            local e = CreateEntity()
            e:setName("mover" .. i)
            e.onDestroy:add(function(self)
                WriteInfo(self:getName() .. " dies under the new parent: " .. tostring(self:hasParent(parentB)))
            end)
            movers[i] = e
        end
        item.onDestroy:add(function(self)
            WriteInfo("item dies under the new parent: " .. tostring(self:hasParent(parentB)))
        end)
    end},
    {after = function()
        -- Placed in the game layer's coordinates: moved by what lies between
        -- them and the screen's, so the item comes under the pointer.
        local p, s = X.pointer(), item:getScrPosition()
        parentA:setPosition(Vector2f(parentA:getX() + p.x - s.x, parentA:getY() + p.y - s.y))
    end},
    {wait = function() return getScreenFocus(0):getPointedResponder() == item end,
     after = function()
        X.check(true, "the pointer rests on the item")
        parentB.onFocusIn:add(function()
            WriteInfo("the new parent's focus handler leaves")
            if ENDING == "error" then error("the focus handler fails on purpose") end
            os.exit(3)
        end)
        local watcher = CreateEntity()
        local frames = 0
        watcher.onUpdate:add(function()
            frames = frames + 1
            if frames == 2 then WriteInfo("a frame after the moves") end
        end)
        item:attachTo(parentB)
        for _, e in ipairs(movers) do e:attachTo(parentB) end
    end},
    {frames = 30, after = function() X.finish("the game went on") end},
})

function initGame()
    local profile = ProfilesManager:addProfile("Mover")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("moved", "yes")
    X.run(steps)
end
