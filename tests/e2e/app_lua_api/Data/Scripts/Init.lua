StringManager:loadStrings(STRINGS_FILE_PATH, false)

local function show(name, value) WriteInfo(name .. " = " .. tostring(value)) end

function initGame()
    local d = Application:getApplicationDescriptor()
    show("allowScreenshots", d.allowScreenshots)
    show("extraContent", d.extraContent)
    show("readonly assignment ok", (pcall(function() d.extraContent = false end)))
    show("extraContent after", Application:getApplicationDescriptor().extraContent)

    show("minAlpha", getMinAlphaTestedValue())
    setMinAlphaTestedValue(128)
    show("minAlpha after", getMinAlphaTestedValue())

    show("customer", isBuildForCustomerMode())
    show("cheat", isCheatMode())
    show("vr", isVRMode())
    show("survey", isSurveyMode())

    local z = getZintHelpers()
    show("device", z:getDeviceType())
    z:setDeviceType(ZintHelpers.DEVICE_IPOD)
    show("device after", z:getDeviceType())
    show("internet", z:isInternetAvailable())
    show("splash", z:getZintSplashButton())
    z:showMoreGames()
    z:submitAchievement("first", 50)

    -- No file dialog here: every call answers false, never a Lua error.
    local platform = Application:getPlatform()
    show("open file", platform:getOpenFileName("Data"))
    show("open file empty", platform:getOpenFileName(""))

    local c1, c2 = CreateCredits(), CreateCredits()
    show("credits", c1 ~= nil and c2 ~= nil and c1:getName() == c2:getName())

    -- Handlers on notifications that live longer than the Lua state must be
    -- dropped before it closes: shutdown has to stay clean.
    z.onMoreGamesClosed:add(function() WriteInfo("never") end)
    Application.onDidFinishLaunching:add(function() WriteInfo("never") end)
    Application.onScreenModeChange:add(function(full) WriteInfo("mode " .. tostring(full)) end)
    Application.onScreenModeChange:notify(true)

    Application:getPlatform():exit()
end
