StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A script keeps what the engine hands it (notifications of controls, a
-- hotkey signal, a light's colour, a shader) and the engine keeps what the
-- script hands it (a profile). Once the owners are gone, every kept result
-- is either the script's own copy or refused with a Lua error; nothing
-- reaches freed memory (the sanitizer build runs this case too).

local function try(what, f)
    local ok, err = pcall(f)
    if ok then
        WriteInfo(what .. ": ok")
    else
        -- The first line names the failure; luabind appends the candidates.
        WriteInfo(what .. ": refused " .. tostring(err):match("[^\n]*"))
    end
end

local function quad(w, h)
    local s = CreateSpriteEntity("")
    s:setSize(w, h)
    return s
end

local kept = {}
local light, colour, shader, connection

function initGame()
    local button = CreateButtonEntity(quad(40, 20), quad(40, 20), quad(40, 20))
    local box = createCheckBoxEntity(quad(20, 20), quad(20, 20))
    local slider = createSliderEntity(quad(100, 10), quad(10, 10))
    local view = CreateScrollViewEntity()
    local fx = CreateAnimationEffector()
    fx:attachTo(button)
    kept = {
        {"button.onPress", button.onPress},
        {"button.onClickBegin", button.onClickBegin},
        {"button hotkey signal", button:getHotkeySignal(QELTK_A)},
        {"button.onUpdate", button.onUpdate},
        {"check.onCheck", box.onCheck},
        {"slider.onValueChange", slider.onValueChange},
        {"view.onScrolling", view.onScrolling},
        {"effector.onFinish", fx.onFinish},
    }
    connection = button.onPress:add(function() WriteInfo("never") end)

    -- Handlers must be callable: anything else is refused at add.
    try("add(nil)", function() button.onPress:add(nil) end)
    try("add(42)", function() box.onCheck:add(42) end)
    try("add(callable table)", function()
        box.onCheck:add(setmetatable({}, {__call = function() end}))
    end)

    light = CreateLight()
    light:setDiffuseColor(Colorf(0.25, 0.5, 0.75, 1))
    colour = light:getDiffuseColor()

    -- Only a profile of the manager's own can become the current one.
    try("setCurrentProfile(script profile)", function()
        ProfilesManager:setCurrentProfile(Profile("ghost", "ghost_state.xml"))
    end)
    local mine = ProfilesManager:addProfile("Keeper")
    try("setCurrentProfile(own profile)", function() ProfilesManager:setCurrentProfile(mine) end)

    shader = CreateShader("Data/Shaders/plain.shader")
    DestroyShader(shader)

    button:destroy()
    box:destroy()
    slider:destroy()
    view:destroy()
    light:destroy()

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames ~= 2 then return end
        collectgarbage()
        for _, entry in ipairs(kept) do
            local name, n = entry[1], entry[2]
            try(name .. ":add", function() n:add(function() end) end)
            try(name .. ":removeAll", function() n:removeAll() end)
        end
        try("button.onPress:notify", function() kept[1][2]:notify(nil, nil) end)
        try("connection:remove", function() connection:remove() end)
        WriteInfo(string.format("kept colour %.2f %.2f %.2f", colour.r, colour.g, colour.b))
        try("light:getDiffuseColor", function() return light:getDiffuseColor() end)
        try("shader:setFloat", function() shader:setFloat("level", 0.5) end)
        try("DestroyShader again", function() DestroyShader(shader) end)
        WriteInfo("current profile " .. ProfilesManager:getCurrentProfile().name)
        Application:getPlatform():exit()
    end)
end
