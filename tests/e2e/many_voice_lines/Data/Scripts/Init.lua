StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A visual novel's habit: a voice per line and music per scene, each a new
-- track, the one before stopped and never destroyed. Far more lines than the
-- process may open files at once (the runner sets the limit to 1024); the
-- engine's own saves, the game's own file, a new picture and a new voice
-- must all still work afterwards.
local LINES = 1100
local LINES_PER_SCENE = 10

function initGame()
    local voice, music
    local line, wait, done = 0, 0, false
    local clock = CreateEntity()
    clock.onUpdate:add(function()
        if done then return end
        if wait > 0 then
            wait = wait - 1
            return
        end
        if line < LINES then
            line = line + 1
            if line % LINES_PER_SCENE == 1 then
                if music then music:stop() end
                music = CreateMusicTrack("Data/Sounds/scene.ogg")
                music:play()
            end
            if voice then voice:stop() end
            voice = CreateVoiceTrack("Data/Sounds/line.wav")
            voice:play()
            wait = 1   -- the next line a frame later
            return
        end
        done = true
        WriteInfo("lines spoken " .. line)
        WriteInfo("players saved " .. tostring(ProfilesManager:save()))
        local slot = XMLDocument("Slot")
        WriteInfo("own file saved " ..
                  tostring(slot:Save(Application:getPlatform():getStoragePath() .. "slot.xml")))
        local sprite = CreateSpriteEntityInstant("Data/Textures/bands3.png")
        WriteInfo("picture width " .. sprite:getTexture():getOriginalWidth())
        local next = CreateVoiceTrack("Data/Sounds/line.wav")
        next:play()
        WriteInfo("new voice playing " .. tostring(next:isPlaying()))
        WriteInfo("lines done")
        Application:getPlatform():exit()
    end)
end
