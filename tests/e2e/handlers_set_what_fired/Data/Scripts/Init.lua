StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Handlers that set what fired them, driven by a real pointer and keyboard
-- (xdotool on the runner's X server): a slider whose listener snaps the
-- value to tenths and a second slider kept in step with it; two empty text
-- fields whose editing handlers keep the focus while Tab moves it; a rename
-- handler that keeps names in lower case and two entities kept active in
-- step. Each ends with what the handlers set, and the game goes on.

local snapped, follower
local first, second
local finished = ""
local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

-- The slider's centre; its active rect is 200 wide, so local x maps to
-- the value (x + 100) / 200.
local SX, SY = 500, 380

local function tenths(v) return math.abs(v * 10 - math.floor(v * 10 + 0.5)) < 1e-4 end

local function sliderState(what)
    local v = snapped:getValue()
    check(tenths(v) and v > 0 and v < 1 and follower:getValue() == v
          and math.abs(snapped:getCursorSprite():getX() - (v * 200 - 100)) < 1e-3,
          what .. " " .. v .. " " .. follower:getValue())
end

local steps = X.join({X.focusStep()}, X.calibrationSteps(function()
    X.offset = {x = snapped:getScrX() - SX, y = snapped:getScrY() - SY}
end), {
    {send = function() X.moveTo(SX - 43, SY) end},
    {send = function() X.send("xdotool mousedown 1") end},
    {after = function() sliderState("press snaps to tenths, in step:") end},
    {send = function() X.moveTo(SX + 37, SY) end},
    {after = function() sliderState("drag snaps to tenths, in step:") end},
    {send = function() X.send("xdotool mouseup 1") end},
    -- A click on the first field gives it the keyboard focus.
    {send = function() X.moveToScreen(first:getScrX() + 30, first:getScrY() - 10) end},
    {send = function() X.send("xdotool click 1") end},
    {send = function() X.send("xdotool key Tab") end},
    {send = function() X.send("xdotool type --delay 40 ab") end},
    {after = function()
        check(first:getText() == "ab" and second:getText() == "" and finished == "first ",
              "an empty field keeps the focus from Tab: '" .. first:getText() .. "' '" .. second:getText()
              .. "' " .. finished)
    end},
    {send = function() X.send("xdotool key Tab") end},
    {send = function() X.send("xdotool key Tab") end},
    {send = function() X.send("xdotool type --delay 40 cd") end},
    {after = function()
        check(first:getText() == "ab" and second:getText() == "cd" and finished == "first first second ",
              "the empty second field keeps it in turn: '" .. first:getText() .. "' '" .. second:getText()
              .. "' " .. finished)
    end},
    {frames = 30, after = function() X.finish("handlers that set what fired them check passed") end},
})

local quad = X.quad

function initGame()
    snapped = createSliderEntity(quad(0.5, 0.5, 0.5, 200, 20), quad(1, 0, 0, 20, 30))
    snapped:setPosition(Vector2f(SX, SY))
    snapped:setActiveRectSize(200, 20)
    follower = createSliderEntity(quad(0.5, 0.5, 0.5, 200, 20), quad(0, 0, 1, 20, 30))
    follower:setPosition(Vector2f(SX, SY + 100))
    follower:setActiveRectSize(200, 20)
    -- Snapped values only reach the follower, which keeps the slider in step.
    snapped.onValueChange:add(function(s, v)
        local w = math.floor(v * 10 + 0.5) / 10
        if math.abs(w - v) > 1e-6 then s:setValue(w) else follower:setValue(v) end
    end)
    follower.onValueChange:add(function(s, v) snapped:setValue(v) end)

    local window = CreateWindowLayerEntity():createWindow()
    local function field(name, y)
        local f = createTextFieldEntity()
        f:attachTo(window)
        window:registerControl(f)
        f:setFieldHeight(40)
        f:setPosition(Vector2f(200, y))
        f.onEditingFinished:add(function(changed, text)
            finished = finished .. name .. " "
            if text == "" then window:switchControlFocus(f, nil) end
        end)
        return f
    end
    first = field("first", 150)
    second = field("second", 230)

    local hero = CreateEntity()
    hero.onRename:add(function(e, old, new) e:setName(string.lower(new)) end)
    hero:setName("Hero")
    check(hero:getName() == "hero", "a rename handler keeps the name in lower case: " .. hero:getName())
    local a, b = CreateEntity(), CreateEntity()
    a.onChangeActivity:add(function(v) b:setActive(v) end)
    b.onChangeActivity:add(function(v) a:setActive(v) end)
    a:setActive(false)
    check(not a:isActive() and not b:isActive(), "two entities kept inactive in step")

    X.run(steps)
end
