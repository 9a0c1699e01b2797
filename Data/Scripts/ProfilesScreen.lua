-- The players screen: the profiles with the current one marked, a name
-- field (typed on the keyboard or the on-screen keyboard) to create one,
-- deleting the current player, and what the last load of the player files
-- found: a damaged list or player file is set aside and named here.

PROFILES_LAYOUT = {
    list = {300, 230}, step = 62, rows = 6,
    field = {720, 250}, create = {720, 320}, keyboard = {720, 390}, delete = {720, 460},
    back = {512, 700},
}

-- The player's words for the last load's result ("" when nothing was wrong).
local function loadResultText()
    local result = ProfilesManager:getLastProfilesLoadResult()
    if result == "" then return DemoUI.text("DEMO_PROFILES_OK") end
    if result == "profiles list corrupted" then return DemoUI.text("DEMO_PROFILES_LIST_CORRUPTED") end
    local name = result:match("^profile corrupted:(.*)$")
    if name then return DemoUI.text("DEMO_PROFILE_CORRUPTED", name) end
    return result
end

local function hideKeyboard()
    if getBuiltInKeyboard and getBuiltInKeyboard():isActive() then getBuiltInKeyboard():toggle() end
end

local function createPlayer(name)
    name = (name or ""):gsub("^%s+", ""):gsub("%s+$", "")
    local profile = name ~= "" and ProfilesManager:addProfile(name) or nil
    if not profile then
        WriteInfo("Demo: player name refused: '" .. name .. "'")
        return false
    end
    ProfilesManager:setCurrentProfile(profile)
    ProfilesManager:save()
    WriteInfo("Demo: player created " .. name)
    return true
end

local function showList(screen)
    local L = PROFILES_LAYOUT
    local current = ProfilesManager:getCurrentProfile()
    local profiles = ProfilesManager:getProfiles()
    local names = {}
    for i = 0, profiles:size() - 1 do names[#names + 1] = profiles:get(i).name end
    table.sort(names)
    for i, name in ipairs(names) do
        if i > L.rows then break end
        local marked = current and current.name == name
        DemoUI.button(screen, (marked and "> " or "") .. name, L.list[1], L.list[2] + (i - 1) * L.step, function()
            local profile = ProfilesManager:getProfile(name)
            if profile then
                ProfilesManager:setCurrentProfile(profile)
                ProfilesManager:save()
                WriteInfo("Demo: player selected " .. name)
            end
            showScreen("profiles")
        end):setName("player " .. name)
    end
end

local function showNameField(screen, status)
    local L = PROFILES_LAYOUT
    DemoUI.label(screen, DemoUI.text("DEMO_PROFILE_NAME"), L.field[1], L.field[2] - 44, 20)
    if not createTextFieldEntity then
        -- Without text fields, Create makes numbered players.
        DemoUI.button(screen, DemoUI.text("DEMO_CREATE"), L.create[1], L.create[2], function()
            local n = ProfilesManager:getProfiles():size() + 1
            while ProfilesManager:getProfile("Player " .. n) do n = n + 1 end
            createPlayer("Player " .. n)
            showScreen("profiles")
        end)
        return
    end
    -- The frame is the field's rectangle: a click anywhere in it reaches the
    -- field, and nowhere else.
    local FIELD_W, FIELD_H = 300, 48
    DemoUI.panel(screen, L.field[1], L.field[2], FIELD_W, FIELD_H)
    -- A text field takes keys through the keyboard focus of its window; the
    -- window layer stays where the window manager put it and goes with the
    -- screen.
    local layer = CreateWindowLayerEntity()
    layer:setName("name field layer")
    screen.onDestroy:add(function() layer:destroy() end)
    local window = layer:createWindow()
    local field = createTextFieldEntity()
    field:setName("name field")
    field:attachTo(window)
    window:registerControl(field)
    field:setFieldWidth(FIELD_W)
    field:setFieldHeight(FIELD_H)
    field:setMaxLength(24)
    field:getTextView():setFontSize(24)
    -- A field's rectangle lies above its position (the text's baseline).
    field:setPosition(Vector2f(L.field[1] - FIELD_W / 2, L.field[2] + FIELD_H / 2))
    local function create()
        if createPlayer(field:getText()) then
            hideKeyboard()
            showScreen("profiles")
        else
            status:setText(DemoUI.text("DEMO_NAME_REFUSED"))
        end
    end
    -- Enter (typed or on the on-screen keyboard) creates the player too.
    field:getHotkeySignal(QELTK_ENTER):add(function() create() end)
    DemoUI.button(screen, DemoUI.text("DEMO_CREATE"), L.create[1], L.create[2], create)
    if getBuiltInKeyboard then
        DemoUI.button(screen, DemoUI.text("DEMO_KEYBOARD"), L.keyboard[1], L.keyboard[2], function()
            getBuiltInKeyboard():toggle()
        end)
    end
end

function DemoScreens.profiles()
    local W = baseWorldSize()
    local L = PROFILES_LAYOUT
    local screen = CreateRenderedObject()
    DemoUI.panel(screen, W / 2, 380, 860, 560)
    DemoUI.label(screen, DemoUI.text("DEMO_PROFILES_TITLE"), W / 2, 130, 36)
    local result = loadResultText()
    WriteInfo("Demo: player files: " .. result)
    local status = DemoUI.label(screen, result, W / 2, 170, 18)
    status:setName("load result")
    showList(screen)
    showNameField(screen, status)
    DemoUI.button(screen, DemoUI.text("DEMO_DELETE"), L.delete[1], L.delete[2], function()
        local current = ProfilesManager:getCurrentProfile()
        if current then
            local name = current.name
            if ProfilesManager:deleteProfile(name) then
                WriteInfo("Demo: player deleted " .. name)
                local left = ProfilesManager:getProfiles()
                if left:size() > 0 then ProfilesManager:setCurrentProfile(left:get(0)) end
                ProfilesManager:save()
            end
        end
        showScreen("profiles")
    end)
    DemoUI.button(screen, DemoUI.text("DEMO_BACK"), L.back[1], L.back[2], function()
        hideKeyboard()
        showScreen("title")
    end)
    showPlayerLine(screen)
    return screen
end
