StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game keeps a table with a finalizer (__gc), which runs when the script
-- state closes at exit, after the scene was taken down. It sets the volumes,
-- reads and stores into the player's kept game state, calls a handle of an
-- entity that died with the scene, and every factory of entities. A level's
-- onDestroy handler, which runs when the scene is taken down, makes an
-- entity of its own. The second run finds what the finalizer stored saved.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")
local Kept = dofile("Data/Scripts/KeptPlayer.lua")

-- Every global that makes an entity or an effector, with arguments it
-- accepts. A new one must be added here (or to notScene) to be covered.
local factories = {
    CreateEntity = {}, CreateRenderedObject = {}, CreateNinePatchSpriteEntity = {"none.png"},
    CreateCompositionSequence = {}, CreateAnimationEffector = {}, CreateParticleEntity = {},
    CreateTextEntity = {}, CreateCompositionElement = {"none.png"}, CreateRTTEntity = {8, 8},
    CreateZoomEntity = {}, CreateSpriteEntity = {""}, CreateSpriteEntityInstant = {""},
    CreateSavedSpriteEntity = {""}, CreateSavedSpriteEntityInstant = {""},
    CreateCompositionContainer = {"none.lua"}, CreateMusicTrack = {"none.ogg"},
    CreateVoiceTrack = {"none.ogg"}, CreateSoundTrack = {"none.ogg"}, CreateAmbientTrack = {"none.ogg"},
    CreateSFXTrack = {"none.ogg"}, CreateVideoEntity = {"none.webm", false},
    createSliderEntity = {n = 2}, createCheckBoxEntity = {n = 2}, CreateScrollViewEntity = {},
    createTextFieldEntity = {}, CreateWindowLayerEntity = {}, CreateModalWindow = {},
    CreateButtonEntity = {"none.png"}, CreateEntity3D = {}, CreateRenderedObject3D = {},
    CreateLight = {}, CreateCamera = {}, CreateAnimationEffector3D = {}, Load3DObject = {"none.obj"},
    LoadSingle3DObject = {"none.obj", "none"}, getBuiltInKeyboard = {}, CreateCredits = {},
}
-- Makers of what is not part of the scene: they keep working at exit.
local notScene = {CreateShader = true, CreateLoader3D = true, createEmptyTexture = true, Load3DAnimation = true}

local function finalize(kept)
    WriteInfo("finalizer runs")
    AudioManager:setMusicVolume(0.25)
    Application:getAudioManager():setSoundVolume(0.5)
    WriteInfo("finalizer set the volumes")
    WriteInfo("finalizer reads score " .. kept.state:getState("score"):get(0) .. " and player " ..
              ProfilesManager:getCurrentProfile().name)
    kept.state:setState("final", "stored")
    local ok = pcall(function() return kept.level:getName() end)
    WriteInfo("finalizer: the level's handle " .. (ok and "answered" or "is refused"))
    WriteInfo("finalizer: game root " .. tostring(getGameRoot()))

    local made = 0
    for name, args in pairs(factories) do
        local result = _G[name](table.unpack(args, 1, args.n or #args))
        if result ~= nil then
            made = made + 1
            WriteError("finalizer: " .. name .. " made something")
        end
    end
    local loaded = CreateLoader3D():load("none.obj")
    if loaded ~= nil then made = made + 1 end
    for name, value in pairs(_G) do
        if type(value) == "function" and (name:match("^[Cc]reate") or name:match("^Load")) and
                not factories[name] and not notScene[name] then
            WriteError("finalizer: factory not covered: " .. name)
        end
    end
    WriteInfo("finalizer: factories made " .. made)
    -- A factory that made the manager again would show a game root now.
    WriteInfo("finalizer: game root still " .. tostring(getGameRoot()))
    Application:showDebugInfo()
    WriteInfo("finalizer done")
end

function initGame()
    WriteInfo("finalizers at exit: run " .. RUN)
    if RUN == 2 then
        for _, key in ipairs({"final", "handler"}) do
            local value = Kept.value(key)
            if value then WriteInfo("kept " .. key .. " " .. value) end
        end
        local prefs = Kept.profile():getPreferences()
        WriteInfo(string.format("kept volumes %.2f %.2f", prefs:getMusicVolume(), prefs:getSoundVolume()))
        Application:getPlatform():exit()
        return
    end

    local state = Kept.make()
    state:setState("score", "42")

    local level = CreateEntity()
    level:setName("level")
    level.onDestroy:add(function()
        WriteInfo("level handler at exit")
        state:setState("handler", "ran")
        local spark = CreateEntity()
        spark.onDestroy:add(function() WriteInfo("what the level's handler made is taken down") end)
    end)

    -- The finalizer is set last, so it runs first: the values it uses are
    -- still whole (Lua finalizes in the reverse order of marking).
    local kept = {state = state, level = level}
    keeper = setmetatable({}, {__gc = function()
        local ok, err = pcall(finalize, kept)
        if not ok then WriteError("finalizer failed: " .. tostring(err)) end
    end})

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            WriteInfo("player quits")
            Application:getPlatform():exit()
        end
    end)
end
