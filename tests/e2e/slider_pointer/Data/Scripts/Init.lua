StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A real pointer (xdotool on the runner's X server) presses a slider, drags
-- along it and far outside it and releases; then it presses a check box.
-- The runner carries out each "E2E-X:" line and answers in e2e-x-replies.txt.

local slider, box
local changes = 0
local checks = ""
local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

-- The slider's centre; its active rect is 200 wide, so local x maps to
-- the value (x + 100) / 200.
local SX, SY = 500, 380
local CX, CY = 900, 380

local function near(a, b) return math.abs(a - b) < 0.03 end

local steps = X.join({X.focusStep()}, X.calibrationSteps(function()
    -- Positions below are under the game entity: world = offset + position.
    X.offset = {x = slider:getScrX() - SX, y = slider:getScrY() - SY}
end), {
    {send = function() X.moveTo(SX - 50, SY) end},
    {send = function() X.send("xdotool mousedown 1") end},
    {after = function()
        check(near(slider:getValue(), 0.25) and math.abs(slider:getCursorSprite():getX() + 50) < 3,
              "press jumps to the pointer" .. " " .. slider:getValue())
    end},
    {send = function() X.moveTo(SX + 50, SY) end},
    {after = function() check(near(slider:getValue(), 0.75), "drag follows the pointer" .. " " .. slider:getValue()) end},
    {send = function() X.moveTo(SX + 400, SY + 200) end},
    {after = function()
        check(slider:getValue() == 1 and slider:getCursorSprite():getX() == 100,
              "drag outside clamps at the end" .. " " .. slider:getValue())
    end},
    {send = function() X.send("xdotool mouseup 1") end},
    {send = function() X.moveTo(SX - 50, SY) end},
    {after = function() check(slider:getValue() == 1, "value kept after release" .. " " .. slider:getValue()) end},
    {send = function() X.moveTo(CX, CY) end},
    {send = function() X.send("xdotool click 1") end},
    {after = function()
        check(box:isChecked() and checks == "true ", "check box toggled by a press" .. " " .. checks)
    end},
    {after = function()
        check(changes > 0, "changes reported")
        X.finish("slider pointer check passed")
    end},
})

local quad = X.quad

function initGame()
    if not createSliderEntity then
        WriteInfo("E2E-SKIP: sliders are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    slider = createSliderEntity(quad(0.5, 0.5, 0.5, 200, 20), quad(1, 0, 0, 20, 30))
    slider:setPosition(Vector2f(SX, SY))
    slider:setActiveRectSize(200, 20)
    slider.onValueChange:add(function(s, v) changes = changes + 1 end)

    box = createCheckBoxEntity(quad(1, 0, 0, 40, 40), quad(0, 1, 0, 40, 40))
    box:setPosition(Vector2f(CX, CY))
    box:setActiveRectSize(40, 40)
    box.onCheck:add(function(b, checked) checks = checks .. tostring(checked) .. " " end)

    X.run(steps)
end
