StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) moves and clicks with no
-- frame between the move and the press, as a fast flick, a pen, a remote
-- desktop or a test tool does: the press goes to the tile under the pointer,
-- whether it rested on the neighbouring tile or on empty space before.

local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

local tileA, tileB
local pressed = {}

local function tile(name, x, y, r, g, b)
    local t = X.quad(r, g, b, 100, 100)
    t:setName(name)
    t:setPosition(Vector2f(x, y))
    t.onClickBegin:add(function() table.insert(pressed, name) end)
    return t
end

-- Window pixels of a screen position (a sprite's is its centre).
local function windowPixel(x, y)
    return math.floor((x - X.origin.x) / X.scale.x + 0.5), math.floor((y - X.origin.y) / X.scale.y + 0.5)
end

local function pointed()
    local focus = getScreenFocus(0)
    return focus and focus:getPointedResponder()
end

-- Rests the pointer `dx` to the right of tile A's centre until a frame has
-- seen it there, then moves onto `target` and clicks in one go (the moves
-- and the press reach the game in the same frame).
local function flickSteps(dx, restsOn, target, label)
    return {
        {send = function() X.moveToScreen(tileA:getScrX() + dx, tileA:getScrY()) end},
        {wait = function() return restsOn(pointed()) end, frames = 3},
        {send = function()
            pressed = {}
            local wx, wy = windowPixel(target:getScrX(), target:getScrY())
            local reply = X.sendNow(string.format(
                "xdotool mousemove --window {window} %d %d click 1 getmouselocation", wx, wy))
            check(reply == "ok", label .. ": move and click sent: " .. tostring(reply))
            X.send("xdotool getmouselocation")
        end, after = function()
            check(#pressed == 1 and pressed[1] == target:getName(),
                  label .. ": the press went to [" .. table.concat(pressed, " ") .. "]")
        end},
    }
end

function initGame()
    tileA = tile("A", 400, 300, 1, 0, 0)
    tileB = tile("B", 500, 300, 0, 0, 1)
    X.run(X.join({X.focusStep()}, X.calibrationSteps(),
        flickSteps(0, function(p) return p == tileA end, tileB, "from the neighbouring tile"),
        flickSteps(-200, function(p) return p ~= tileA and p ~= tileB end, tileA, "from empty space"),
        {{after = function() X.finish("press with move check passed") end}}))
end
