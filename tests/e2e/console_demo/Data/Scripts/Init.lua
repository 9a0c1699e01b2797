-- The bundled demo as a player meets its console: the grave key shows it
-- (checked by window pixels), "hierarch" opens the inspector, which takes
-- the arrow keys at once, and "show_debug_info true" draws the overlay.
-- The runner appends this file to the demo's own Init.lua.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

local function sceneRoot() return getGameRoot():getParent() end
local function inspector() return sceneRoot():getEntityNamed("Hierarch.WL") end

-- A pixel at a screen position (as getScrX gives it).
local function pixelAtScreen(x, y)
    send(string.format("pixel %d %d", math.floor((x - X.origin.x) / X.scale.x + 0.5),
                       math.floor((y - X.origin.y) / X.scale.y + 0.5)))
end
local function sum(reply)
    local r, g, b = X.rgb(reply)
    return r + g + b
end

-- A point in the console panel's part on screen, right of the output lines.
local function panelPoint()
    local panel = Console:getEntityNamed("background")
    -- The panel's hot spot is its top centre; its lowest 135 units show.
    return panel:getScrX() + 300 * panel:getScrScale().x, panel:getScrY() + (768 - 60) * panel:getScrScale().y
end

local function description()
    local found = ""
    local function walk(e)
        local childs = e:getChilds()
        for i = 0, childs:size() - 1 do
            local c = childs:get(i)
            if c:isOfKind(3) and c:getText():sub(1, 7) == "Name = " then found = c:getText() end
            walk(c)
        end
    end
    walk(inspector())
    return found:match("^Name = ([^\n]*)") or ""
end

local function overlayPoint()
    local text = sceneRoot():getEntityNamed("DebugInfoEntity"):getEntityNamed("m_text")
    return text:getScrX() - 30, text:getScrY() - 6
end

local before, overlayBefore, selected

local steps = X.join({{wait = function() return currentScreenName() == "title" end}},
    {X.focusStep()},
    X.calibrationSteps(function()
        local probe = getGameRoot():getEntityNamed("title screen")
        X.offset = {x = probe:getScrX(), y = probe:getScrY()}
    end), {
    {after = function() check(not Console:isVisible(), "console hidden at first") end},
    {send = function() pixelAtScreen(panelPoint()) end, after = function(reply) before = sum(reply) end},
    {send = function() pixelAtScreen(overlayPoint()) end, after = function(reply) overlayBefore = reply end},
    -- The pointer over a title button: the inspector opens on it.
    {send = function() X.moveTo(TITLE_BUTTONS.options[1], TITLE_BUTTONS.options[2]) end},
    {send = function() send("xdotool key grave") end},
    {wait = function() return Console:isVisible() end, after = function() check(true, "grave opened the console") end},
    {send = function() pixelAtScreen(panelPoint()) end, after = function(reply)
        -- Half-transparent black over the sky: about half as bright.
        check(before > 30 and sum(reply) < before * 0.75,
              "console panel drawn: " .. reply .. " (was " .. before .. ")")
    end},
    {send = function() send("xdotool type --delay 40 hierarch") end},
    {send = function() send("xdotool key Return") end},
    {wait = function() return inspector() and inspector():isVisible() and description() ~= "" end,
     after = function()
        selected = description()
        check(true, "inspector open on " .. selected)
    end},
    {send = function() send("xdotool key Down") end},
    {frames = 3, after = function()
        check(description() ~= selected and description() ~= "",
              "inspector took Down at once: " .. selected .. " -> " .. description())
    end},
    {send = function() send("xdotool key Escape") end},
    {wait = function() return not inspector():isVisible() end},
    {send = function() send("xdotool type --delay 40 show_debug_info") end},
    {send = function() send("xdotool key space") end},
    {send = function() send("xdotool type --delay 40 true") end},
    -- The window takes one key event a frame: wait until all arrived.
    {wait = function() return Console:getEntityNamed("command"):getText() == "/>show_debug_info true" end,
     after = function() check(true, "inspector closed, the console has the keys again") end},
    {send = function() send("xdotool key Return") end},
    {frames = 3},
    {send = function() pixelAtScreen(overlayPoint()) end, after = function(reply)
        local r0, g0, b0 = X.rgb(overlayBefore)
        local r1, g1, b1 = X.rgb(reply)
        local overlay = sceneRoot():getEntityNamed("DebugInfoEntity")
        check(overlay:isVisible() and
              math.abs(r1 - r0) + math.abs(g1 - g0) + math.abs(b1 - b0) > 25,
              "debug overlay drawn: " .. reply .. " (was " .. overlayBefore .. ")")
    end},
    {send = function() send("xdotool key grave") end},
    {wait = function() return not Console:isVisible() end, after = function() check(true, "grave closed the console") end},
    {send = function() pixelAtScreen(panelPoint()) end, after = function(reply)
        check(math.abs(sum(reply) - before) < 12, "console panel gone: " .. reply .. " (was " .. before .. ")")
        X.finish("console demo passed")
    end},
})

local demoInit = initGame
function initGame()
    WriteInfo("console demo: start")
    demoInit()
    if not Console then
        WriteInfo("E2E-SKIP: the console is not part of this build")
        Application:getPlatform():exit()
        return
    end
    X.run(steps):setName("console demo ticker")
end
