StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A check box switches between fullscreen and windowed on the press of a
-- real pointer (xdotool on the runner's X server); the switch makes a new
-- native window. Afterwards one click on a button of the new window must be
-- counted at once.
-- First the button is held for some frames: the old window stays until the
-- release. Then the release comes while the box's handler still runs (the
-- handler waits until the X server has sent it): the game takes it in only
-- after the handler, when the window it went to was the one the press asked
-- to replace. A release lost with that window left the button counted as
-- down, and the first press on the new window was taken for a repeat and
-- dropped.

local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

local window, box, button
local presses = 0
local releaseInHandler = false
local startedFullscreen

-- The check box and the button, in world positions.
local BX, BY = 300, 380
local TX, TY = 700, 380

local function calibration()
    return X.join({X.focusStep()}, X.calibrationSteps(function()
        X.offset = {x = box:getScrX() - BX, y = box:getScrY() - BY}
    end))
end

local function clickButtonOnce(expected, label)
    return X.join(X.clickSteps(TX, TY), {
        {frames = 10, after = function()
            check(presses == expected, label .. ": button presses " .. presses)
        end},
    })
end

local steps = X.join(calibration(), {
    {after = function() startedFullscreen = window:isFullscreen() end},
    {send = function() X.moveTo(BX, BY) end},
    {send = function() X.send("xdotool mousedown 1") end},
    {frames = 20, after = function()
        check(box:isChecked() ~= startedFullscreen and window:isFullscreen() == startedFullscreen,
              "button held: the window waits for the release")
    end},
    {send = function() X.send("xdotool mouseup 1") end},
    {frames = 20, after = function()
        check(window:isFullscreen() ~= startedFullscreen,
              "switched after the release: fullscreen " .. tostring(window:isFullscreen()))
    end},
}, calibration(), clickButtonOnce(1, "first click on the new window"), {
    {after = function() releaseInHandler = true end},
    {send = function() X.moveTo(BX, BY) end},
    {send = function() X.send("xdotool mousedown 1") end},
    {frames = 20, after = function()
        check(window:isFullscreen() == startedFullscreen,
              "switched back: fullscreen " .. tostring(window:isFullscreen()))
    end},
}, calibration(), clickButtonOnce(2, "first click after a release the handler waited for"), {
    {after = function() X.finish("mode change click check passed") end},
})

function initGame()
    window = Application:getPlatform():getWindow()
    box = createCheckBoxEntity(X.quad(1, 0, 0, 60, 60), X.quad(0, 1, 0, 60, 60))
    box:attachTo(getGameRoot())
    box:setPosition(Vector2f(BX, BY))
    box:setActiveRectSize(60, 60)
    box:setChecked(window:isFullscreen())
    box.onCheck:add(function(b, on)
        window:setFullscreen(on)
        if releaseInHandler then
            releaseInHandler = false
            check(X.sendNow("xdotool mouseup 1 getmouselocation") == "ok", "released while the handler ran")
        end
    end)

    button = CreateButtonEntity(X.quad(0, 0, 1, 120, 60), X.quad(0, 1, 1, 120, 60), X.quad(1, 1, 0, 120, 60))
    button:attachTo(getGameRoot())
    button:setPosition(Vector2f(TX, TY))
    button:setActiveRectSize(120, 60)
    button.onPress:add(function() presses = presses + 1 end)

    X.run(steps)
end
