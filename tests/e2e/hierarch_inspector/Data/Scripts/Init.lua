StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The hierarchy inspector opened through the console command with a real
-- pointer (xdotool on the runner's X server) over a sprite: the tree opens
-- down to it and describes it, the panel shows on screen, "Visible" and
-- "Respond" flip the sprite's flags, Escape closes, a name filter paints
-- the matching rows red. The runner carries out each "E2E-X:" line and
-- answers in e2e-x-replies.txt.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send, moveWorld, pixelWorld = X.check, X.send, X.moveTo, X.pixelAt
local target

local function sceneRoot() return getGameRoot():getParent() end
local function layer() return sceneRoot():getEntityNamed("Hierarch.WL") end

-- Every entity below `e`, depth first.
local function walk(e, visit)
    local childs = e:getChilds()
    for i = 0, childs:size() - 1 do
        local c = childs:get(i)
        visit(c)
        walk(c, visit)
    end
end

-- The inspector's description text (the one text starting with "Name = ").
local function description()
    local found = ""
    walk(layer(), function(e)
        if e:isOfKind(3) and e:getText():sub(1, 7) == "Name = " then found = e:getText() end
    end)
    return found
end

-- The centre of the inspector's button labelled `label`, root-local.
local function buttonCentre(label)
    local x, y
    walk(layer(), function(e)
        if e:isOfKind(3) and e:getText() == label then
            local b = e:getParent()
            x, y = b:getScrX() - X.offset.x, b:getScrY() - X.offset.y
        end
    end)
    return x, y
end

local function near(rgb, r, g, b)
    local pr, pg, pb = rgb:match("(%d+) (%d+) (%d+)")
    pr, pg, pb = tonumber(pr), tonumber(pg), tonumber(pb)
    return pr and math.abs(pr - r) <= 2 and math.abs(pg - g) <= 2 and math.abs(pb - b) <= 2
end

-- The target sprite, root-local: 200 x 100 centred at (760, 700), right of
-- where the inspector's tree opens, under its description panel and below
-- the description's lines.
local TX, TY = 760, 700
local bx, by
local steps = X.join({X.focusStep()}, X.calibrationSteps(function()
    -- Positions below are under the scene's root: world = offset + position.
    X.offset = {x = target:getScrX() - TX, y = target:getScrY() - TY}
end), {
    {send = function() moveWorld(TX, TY) end},
    {after = function() Console:runCommand("hierarch") end},
    {after = function()
        check(layer():isVisible(), "inspector open")
        local text = description()
        check(text:find("Name = 'target'", 1, true) == 1, "pre-selected the sprite under the pointer")
        check(text:find("Visible = yes\n", 1, true) ~= nil, "described as visible")
    end},
    -- The tree view's grey face, below the few rows of the tree, and the
    -- description panel's white at 0.7 over the green sprite.
    {send = function() pixelWorld(250, 740) end, after = function(reply)
        check(near(reply, 217, 217, 217), "tree view face: " .. reply)
    end},
    {send = function() pixelWorld(TX, TY + 40) end, after = function(reply)
        check(near(reply, 178, 255, 178), "description panel over the sprite: " .. reply)
    end},
    {after = function() bx, by = buttonCentre("Visible") end},
    {send = function() moveWorld(bx, by) end},
    {send = function() send("xdotool click 1") end},
    {after = function()
        check(not target:isVisible(), "Visible pressed: sprite hidden")
        check(description():find("Visible = NO\n", 1, true) ~= nil, "description follows: Visible = NO")
    end},
    {send = function() send("xdotool click 1") end},
    {after = function() check(target:isVisible(), "Visible pressed again: sprite shown") end},
    {after = function() bx, by = buttonCentre("Respond") end},
    {send = function() moveWorld(bx, by) end},
    {send = function() send("xdotool click 1") end},
    {after = function() check(not target:isRespondable(), "Respond pressed: sprite not respondable") end},
    {send = function() send("xdotool click 1") end},
    {after = function() check(target:isRespondable(), "Respond pressed again: sprite respondable") end},
    {send = function() send("xdotool key Escape") end},
    {after = function() check(not layer():isVisible(), "Escape closed the inspector") end},
    {after = function() Console:runCommand("hierarch TAR") end},
    {after = function()
        local row = layer():getEntityNamed("m_content target")
        local c = row and row:getColor()
        check(c ~= nil and math.abs(c.r - 1) < 1e-3 and math.abs(c.g - 0.3) < 1e-3,
              "filter paints the matching row red")
        local other = layer():getEntityNamed("m_content other")
        local o = other and other:getColor()
        check(o ~= nil and o.r == 0, "other rows stay black")
    end},
    {send = function() send("xdotool key Escape") end},
    {after = function()
        check(not layer():isVisible(), "closed again")
        X.finish("hierarch inspector check passed")
    end},
})

local function quad(name, r, g, b, w, h)
    local s = X.quad(r, g, b, w, h)
    s:setName(name)
    return s
end

function initGame()
    if Console == nil or Console.runCommand == nil then
        WriteInfo("E2E-SKIP: the console is not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    target = quad("target", 0, 1, 0, 200, 100)
    target:setPosition(Vector2f(TX, TY))
    local other = quad("other", 0, 0, 1, 100, 50)
    other:setPosition(Vector2f(100, 100))

    X.run(steps)
end
