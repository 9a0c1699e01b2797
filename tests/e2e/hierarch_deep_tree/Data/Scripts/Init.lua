StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The hierarchy inspector over a scene 100,000 levels deep, built by this
-- script: opened through the console command with the real pointer over the
-- chain's far end (so the tree opens all the way down to it and describes
-- it), and again with a name filter every level above the far end matches;
-- each time a few frames run and Escape closes it. Then the player quits and
-- is saved.
-- Every walk here is a loop: a Lua function calling itself per level would
-- run out of Lua stack long before the engine's walks end.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send, moveWorld = X.check, X.send, X.moveTo

local DEPTH = 100000
-- The far end, root-local: 200 x 100 centred at (760, 700), right of where
-- the inspector's tree opens, under its description panel.
local TX, TY = 760, 700
local farEnd

local function sceneRoot() return getGameRoot():getParent() end
local function layer() return sceneRoot():getEntityNamed("Hierarch.WL") end

local function childNamed(e, name)
    local childs = e:getChilds()
    for i = 0, childs:size() - 1 do
        local c = childs:get(i)
        if c:getName() == name then return c end
    end
    return nil
end

-- The inspector's description text, found without entering the tree view.
local function description()
    local window = childNamed(layer(), "Hierarch.W")
    local toVisit = {window}
    while #toVisit > 0 do
        local e = table.remove(toVisit)
        if e:isOfKind(3) and e:getText():sub(1, 7) == "Name = " then return e:getText() end
        if e:getName() ~= "TreeViewEntity" then
            local childs = e:getChilds()
            for i = 0, childs:size() - 1 do toVisit[#toVisit + 1] = childs:get(i) end
        end
    end
    return ""
end

-- Down the rows from the "game" row, into the chain's top row and then
-- each time to the one row below: how many levels down the far end's row
-- lies, how many rows on the way show the rows below them (expanded), and
-- the text colour of the far end's parent row.
local function farRow()
    local window = childNamed(layer(), "Hierarch.W")
    local root = childNamed(childNamed(childNamed(window, "TreeViewEntity"), "scissorsSprite"), "RootItem")
    local row = childNamed(root, "TreeChildHolder "):getChilds():get(0)
    local levels, open, parentColour = 0, 0, nil
    while row and row:getName() ~= "far end" do
        local holder = childNamed(row, "TreeChildHolder ")
        local rows = holder and holder:getChilds()
        if not rows or rows:size() == 0 then return levels, open, nil end
        if holder:isVisible() then open = open + 1 end
        parentColour = childNamed(row, "m_content " .. row:getName()):getColor()
        if levels == 0 then row = childNamed(holder, "level") else row = rows:get(0) end
        levels = levels + 1
    end
    return levels, open, parentColour
end

local steps = X.join({X.focusStep()}, X.calibrationSteps(function()
    X.offset = {x = farEnd:getScrX() - TX, y = farEnd:getScrY() - TY}
end), {
    {send = function() moveWorld(TX, TY) end},
    {after = function() Console:runCommand("hierarch") end},
    {frames = 3, after = function()
        check(layer():isVisible(), "inspector open over the deep scene")
        check(description():find("Name = 'far end'", 1, true) == 1, "describes the far end under the pointer")
        local levels, open = farRow()
        check(levels == DEPTH + 1 and open == levels, "rows down to the far end: " .. levels .. ", open: " .. open)
    end},
    {send = function() send("xdotool key Escape") end},
    {after = function() check(not layer():isVisible(), "Escape closed the inspector") end},
    {after = function() Console:runCommand("hierarch LEVEL") end},
    {frames = 3, after = function()
        -- Every row above the far end opens but its parent's, since the
        -- far end itself does not match.
        local levels, open, colour = farRow()
        check(levels == DEPTH + 1 and open == DEPTH,
              "the filter opens every level above the matching rows: " .. levels .. ", open: " .. open)
        check(colour ~= nil and math.abs(colour.r - 1) < 1e-3 and math.abs(colour.g - 0.3) < 1e-3,
              "matching rows are red")
    end},
    {send = function() send("xdotool key Escape") end},
    {after = function()
        check(not layer():isVisible(), "closed again")
        X.finish("deep hierarchy check passed")
    end},
})

function initGame()
    if Console == nil or Console.runCommand == nil then
        WriteInfo("E2E-SKIP: the console is not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    local profile = ProfilesManager:addProfile("Deep")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "3")

    local top = CreateSpriteEntity("")
    top:setName("level")
    top:setPosition(Vector2f(TX, TY))
    local last = top
    for _ = 1, DEPTH do
        local e = CreateSpriteEntity("")
        e:setName("level")
        e:attachTo(last)
        last = e
    end
    farEnd = last
    farEnd:setName("far end")
    farEnd:setSize(200, 100)
    farEnd:setColor(0, 1, 0, 1)
    WriteInfo("scene built: " .. DEPTH .. " levels")

    X.run(steps)
end
