StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The game clears its root, which takes the engine's "Console layer" (and
-- the console in it) along. A real grave key (xdotool on the runner's X
-- server) then opens the console again: no script reaches the global
-- "Console" first, so only the key can have made it. The console is found
-- through the scene tree here, never through that global.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

local function named(name) return getGameRoot():getEntityNamed(name) end

local function console()
    local layer = named("Console layer")
    return layer and layer:getEntityNamed("Console")
end

local function key(name) return {send = function() send("xdotool key " .. name) end} end

local steps = {
    X.focusStep(),
    {after = function() getGameRoot():destroyChilds() end},
    {wait = function() return named("Console layer") == nil end, after = function()
        check(console() == nil, "engine layers cleared")
    end},
    key("grave"),
    {wait = function() return console() ~= nil and console():isVisible() end, after = function()
        check(true, "the grave key opened a new console")
    end},
    {send = function() send("xdotool type --delay 40 lo") end, after = function()
        local text = console():getEntityNamed("command"):getText():sub(3)
        check(text == "lo", "typed into it: " .. text)
    end},
    key("grave"),
    {wait = function() return not console():isVisible() end, after = function()
        check(true, "the grave key closed it")
        X.finish("console key check passed")
    end},
}

function initGame()
    -- The steps' ticker stays out of the game root the case clears.
    local ticker = X.run(steps)
    ticker:attachTo(getGameRoot():getParent():getEntityNamed("gui"))
end
