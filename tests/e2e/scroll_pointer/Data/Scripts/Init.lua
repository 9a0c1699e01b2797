StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) flicks a scroll view:
-- it presses on the content, moves quickly to the left and releases while
-- still moving, and the content glides on by itself until its right edge
-- meets the view's. The content is three stripes, red, green and blue from
-- left to right; what the view shows is read back as window pixels.
-- The runner carries out each "E2E-X:" line and answers in e2e-x-replies.txt.

local view, content
local waitFrames = 0

local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

-- The view's centre; it is 400 x 300, its content 1000 x 300, so the
-- content can travel from x = 300 (left edges meet) to -300 (right edges).
local VX, VY = 500, 380

-- Points below are given in the view's own space.
local function toWindow(x, y) return X.toWindow(VX + x, VY + y) end
local function moveView(x, y) X.moveTo(VX + x, VY + y) end
local function pixelView(x, y) X.pixelAt(VX + x, VY + y) end

-- The flick: one move a frame, each carried out before its frame's message
-- pump (X.sendNow), then the release in the frame after the last move, so
-- the frame before the release saw the pointer moving however slowly the
-- machine runs. Returns true once the release is done.
local FLICK_MOVES, FLICK_STEP = 6, 20
local flickFrame = 0
local function flickStep()
    flickFrame = flickFrame + 1
    local command = "xdotool mouseup 1 getmouselocation"
    if flickFrame <= FLICK_MOVES then
        local wx, wy = toWindow(-FLICK_STEP * flickFrame, 0)
        command = string.format("xdotool mousemove --window {window} %d %d getmouselocation", wx, wy)
    end
    local reply = X.sendNow(command)
    if reply ~= "ok" then check(false, "flick step " .. flickFrame .. ": " .. tostring(reply)) end
    return flickFrame > FLICK_MOVES
end

local RED, GREEN, BLUE = "255 0 0", "0 255 0", "0 0 255"
local pressedAt   -- the pointer where the flick began

local steps = X.join({X.focusStep()}, X.calibrationSteps(function()
    -- world = offset + position under the game entity
    X.offset = {x = view:getScrX() - VX, y = view:getScrY() - VY}
end), {
    -- Ratio (0, 0): the content's left part shows.
    {send = function() pixelView(-150, 100) end, after = function(reply) check(reply == RED, "left edge shows red: " .. reply) end},
    {send = function() pixelView(150, 100) end, after = function(reply) check(reply == GREEN, "then green: " .. reply) end},
    -- The content reaches 800 to the right of the view's centre; the view clips it.
    {send = function() pixelView(260, 100) end, after = function(reply)
        check(reply ~= RED and reply ~= GREEN and reply ~= BLUE, "clipped outside the view: " .. reply)
    end},
    {send = function() moveView(0, 0) end, after = function() pressedAt = X.pointer().x end},
    {send = function() X.send("xdotool mousedown 1") end},
    {wait = flickStep, after = function()
        check(content:getX() < 300, "the drag moved the content")
    end},
    {wait = function()
        waitFrames = waitFrames + 1
        return content:getX() <= -300 or waitFrames > 3000
    end},
    {after = function()
        local r = view:getContentPosRatio()
        check(content:getX() == -300 and r.x == 1 and r.y == 0,
              "glided to the right edge: " .. content:getX() .. " ratio " .. r.x .. " " .. r.y)
        -- Dragging moves the content only as far as the pointer went; the
        -- rest of the way was the glide after the release.
        local dragged = pressedAt - X.pointer().x
        check(dragged > 0 and 600 > dragged + 100, "the glide went on after the release: pointer " .. dragged)
    end},
    {send = function() pixelView(150, 100) end, after = function(reply) check(reply == BLUE, "right edge shows blue: " .. reply) end},
    {send = function() pixelView(-150, 100) end, after = function(reply) check(reply == GREEN, "then green: " .. reply) end},
    -- It stays at the edge.
    {after = function() check(content:getX() == -300, "stopped at the edge") end},
    {after = function()
        view:setContentPosRatio(Vector2f(0, 0))
        check(content:getX() == 300, "a script puts it back")
    end},
    {send = function() pixelView(-150, 100) end, after = function(reply) check(reply == RED, "left edge shows red again: " .. reply) end},
    {after = function() X.finish("scroll pointer check passed") end},
})

local function stripe(r, g, b, x)
    local s = CreateSpriteEntity("")
    s:setSize(334, 300)
    s:setColor(r, g, b, 1)
    s:setPosition(Vector2f(x, 0))
    return s
end

function initGame()
    if not CreateScrollViewEntity then
        WriteInfo("E2E-SKIP: scroll views are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    view = CreateScrollViewEntity()
    view:setPosition(Vector2f(VX, VY))
    view:setSize(Vector2f(400, 300))
    view:setContentSize(Vector2f(1000, 300))
    content = view:getContent()
    stripe(1, 0, 0, -333):attachTo(content)
    stripe(0, 1, 0, 0):attachTo(content)
    stripe(0, 0, 1, 333):attachTo(content)

    X.run(steps)
end
