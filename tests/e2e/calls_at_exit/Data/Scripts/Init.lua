StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- What a game may call while it ends: the console, a text's font style, the
-- on-screen keyboard, a modal window and a window of a layer, from the
-- scene's last handler (QELT_E2E_WHEN=handler: every manager is there) and
-- from a finalizer as the script state closes (finalizer: the scene and its
-- manager are gone). Each call answers, or is refused with a script error;
-- none reaches a manager that is gone, and the game ends normally.
local WHEN = os.getenv("QELT_E2E_WHEN") or "handler"

local kept = {}

local calls = {
    {"Console:pushText", function() Console:pushText("a line at exit") end},
    {"Console:runCommand", function() Console:runCommand("log_content_entity") end},
    {"setFontStyle", function() kept.text:setFontStyle("caption") end},
    {"getBuiltInKeyboard", function()
        local keyboard = getBuiltInKeyboard()
        if keyboard then keyboard:toggle() end
    end},
    {"CreateModalWindow", function()
        local window = CreateModalWindow()
        if window then window:destroy() end
    end},
    {"createWindow", function()
        local window = kept.layer:createWindow()
        if window then window:destroy() end
    end},
}

local function callAll(who)
    for _, call in ipairs(calls) do
        local ok, err = pcall(call[2])
        WriteInfo(who .. ": " .. call[1] .. " " .. (ok and "answered" or ("refused: " .. tostring(err))))
    end
    WriteInfo(who .. ": every call at exit came back")
end

function initGame()
    WriteInfo("calls at exit: " .. WHEN)
    kept.text = CreateTextEntity()
    kept.text:setText("a text")
    kept.layer = CreateWindowLayerEntity()

    if WHEN == "handler" then
        local level = CreateEntity()
        level.onDestroy:add(function() callAll("the handler at exit") end)
    else
        keeper = setmetatable({}, {__gc = function() callAll("the finalizer") end})
    end

    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then Application:getPlatform():exit() end
    end)
end
