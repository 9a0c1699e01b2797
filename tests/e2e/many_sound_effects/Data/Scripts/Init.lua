StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A click handler's habit: a new effect per click, played and never
-- destroyed. Far more of them than the process may open files at once (the
-- runner sets the limit to 1024); the engine's own saves, a new picture, the
-- game's own file and the log must all still work afterwards.
function initGame()
    local last
    for i = 1, 1100 do
        last = CreateSFXTrack("Data/Sounds/blip.wav")
        last:play()
    end
    WriteInfo("last effect playing " .. tostring(last:isPlaying()))
    WriteInfo("players saved " .. tostring(ProfilesManager:save()))
    local sprite = CreateSpriteEntityInstant("Data/Textures/bands3.png")
    WriteInfo("picture width " .. sprite:getTexture():getOriginalWidth())
    local slot = XMLDocument("Slot")
    WriteInfo("own file saved " ..
              tostring(slot:Save(Application:getPlatform():getStoragePath() .. "slot.xml")))
    WriteInfo("effects done")
    Application:getPlatform():exit()
end
