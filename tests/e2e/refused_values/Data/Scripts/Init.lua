StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Values a game computes by mistake: a volume from a division by zero, the
-- empty name of an empty name field, texture and picture sizes from a
-- division by zero. Each is refused at once with a row; what the players'
-- save stores stays usable (the second run starts with it).
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")

local function volumes(p)
    return string.format("%g %g %g", p:getMusicVolume(), p:getSoundVolume(), p:getVoiceVolume())
end

function initGame()
    WriteInfo("refused values run " .. RUN)
    if RUN == 1 then
        local ann = ProfilesManager:addProfile("Ann")
        ProfilesManager:setCurrentProfile(ann)
        AudioManager:setMusicVolume(0.25)
        AudioManager:setSoundVolume(1 / 0)
        AudioManager:setVoiceVolume(0 / 0)
        AudioManager:setAmbientVolume(-1 / 0)
        ann:getPreferences():setMusicVolume(1 / 0)
        WriteInfo("players saved " .. tostring(ProfilesManager:save()))
        WriteInfo("stored volumes " .. volumes(ann:getPreferences()))

        WriteInfo("empty name refused " .. tostring(ProfilesManager:addProfile("") == nil))

        -- (1e300 is inf once a Vector2f holds it.)
        local started = os.clock()
        local holder = CreateRenderedObject()
        local refused = createEmptyTexture(Vector2f(1 / 0, 64), "wide") == nil and
            createEmptyTexture(Vector2f(64, 3e9), "tall") == nil and
            renderToFile(holder, "huge.png", Vector2f(1e300, 8)) == false and
            CreateRTTEntity(3e9, 8) == nil and CreateRTTEntity(8, 1 / 0) == nil
        WriteInfo("sizes refused " .. tostring(refused) .. " at once " .. tostring(os.clock() - started < 1))
        local fits = createEmptyTexture(Vector2f(64.5, 32), "fits")
        local target = CreateRTTEntity(16.9, 8)
        WriteInfo(string.format("sizes that fit %dx%d %gx%g", fits:getOriginalWidth(), fits:getOriginalHeight(),
            target:getSize().x, target:getSize().y))
    else
        local current = ProfilesManager:getCurrentProfile()
        WriteInfo("current " .. (current and current.name or "none") .. " with volumes " ..
            (current and volumes(current:getPreferences()) or "?"))
    end
    Application:getPlatform():exit()
end
