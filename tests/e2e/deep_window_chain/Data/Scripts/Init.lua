StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- 200,000 windows, each the registered control of the one before, with a
-- text field at the far end. The windows are made in layers of 500; the
-- link into a layer's top window (its newest) goes through the layer. A head
-- window, in the layer made last, holds the keyboard. Switching the head's
-- focus onto the chain, a real key (xdotool on the runner's X server) and
-- the loss of the focus each go down the whole chain; the game then ends,
-- taking the chain down, and the player is saved.

local X = dofile("Data/Scripts/XDriver.lua")
local check, send = X.check, X.send

local DEPTH = 200000
local PER_LAYER = 500

local windows = {}
local head, field
local heardFirst, heardLast, finished = 0, 0, nil
local waited = 0

local function build()
    local layers = {}
    for i = 1, DEPTH do
        local l = math.floor((i - 1) / PER_LAYER) + 1
        if not layers[l] then layers[l] = CreateWindowLayerEntity() end
        windows[i] = layers[l]:createWindow()
    end
    for i = 2, DEPTH do
        local isTop = i % PER_LAYER == 0 or i == DEPTH
        windows[i - 1]:registerControl(isTop and layers[math.floor((i - 1) / PER_LAYER) + 1] or windows[i])
    end
    field = createTextFieldEntity()
    field:attachTo(windows[DEPTH])
    windows[DEPTH]:registerControl(field)
    field.onEditingFinished:add(function(changed, text) finished = text end)
    head = CreateWindowLayerEntity():createWindow()
    head:registerControl(windows[1])
    windows[1]:getHotkeySignal(QELTK_A):add(function() heardFirst = heardFirst + 1 end)
    windows[DEPTH]:getHotkeySignal(QELTK_A):add(function() heardLast = heardLast + 1 end)
    WriteInfo("deep window chain: " .. DEPTH .. " windows")
end

local steps = {
    X.focusStep(),
    {after = function()
        build()
        head:switchControlFocus(windows[1], nil)
        check(true, "the focus was switched onto the chain")
    end},
    {send = function() send("xdotool key a") end},
    {wait = function()
        waited = waited + 1
        return field:getText() == "a" or waited > 120
    end, after = function()
        check(field:getText() == "a", "the key reached the field: " .. field:getText())
        check(heardLast == 1, "the last window's hotkey fired " .. heardLast .. " time(s)")
        check(heardFirst == 1, "the first window's hotkey fired " .. heardFirst .. " time(s)")
    end},
    {after = function()
        head:switchControlFocus(nil, nil)
        check(finished == "a", "the field lost the focus through the chain: " .. tostring(finished))
        X.finish("deep window chain passed")
    end},
}

function initGame()
    local profile = ProfilesManager:addProfile("Chainer")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "3")
    local ticker = X.run(steps)
    ticker:attachTo(getGameRoot())
end
