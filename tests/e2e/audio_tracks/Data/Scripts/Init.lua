StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Creates every kind of track from a script, plays them on the real mixer
-- (the dummy output) and logs their end notifications; then the failures
-- a script can meet: missing and broken files, a destroyed track's handle.
function initGame()
    if not CreateMusicTrack then
        WriteInfo("E2E-SKIP: audio tracks are not part of this build yet")
        Application:getPlatform():exit()
        return
    end
    AudioManager:setMusicVolume(0.8)
    AudioManager:setSoundVolume(0.7)
    AudioManager:setVoiceVolume(0.6)

    local tracks = {
        music = CreateMusicTrack("Data/Sounds/tone.ogg"),
        ambient = CreateAmbientTrack("Data/Sounds/blip.wav"),
        voice = CreateVoiceTrack("Data/Sounds/tone.ogg"),
        sound = CreateSoundTrack("Data/Sounds/blip.wav"),
    }
    local finished, names = {}, {"music", "ambient", "voice", "sound"}
    for _, name in ipairs(names) do
        local t = tracks[name]
        WriteInfo(string.format("%s kind %s duration %.2f", name, tostring(t:isOfKind(8)), t:getDuration()))
        t:setFadeDuration(0.05)
        t:setVolume(0.9)
        finished[name] = 0
        -- The two names are one notification.
        local n = (name == "voice") and t.onEndTrack or t.onFinish
        n:add(function()
            finished[name] = finished[name] + 1
            WriteInfo("finished " .. name .. " " .. finished[name])
        end)
        t:play()
    end
    WriteInfo("fading constants " .. AudioTrack.EAudioFadingNone .. AudioTrack.EAudioFadingUp ..
              AudioTrack.EAudioFadingDown)

    local fx = CreateSFXTrack("Data/Sounds/blip.wav")
    fx:play(); fx:play(); fx:play(); fx:play()
    WriteInfo("sfx playing " .. tostring(fx:isPlaying()))

    -- Failures: a row each and a silent track or effect.
    local missing = CreateSoundTrack("Data/Sounds/none.ogg")
    local broken = CreateMusicTrack("Data/Sounds/broken.ogg")
    local missingFx = CreateSFXTrack("Data/Sounds/none.wav")
    missingFx:play()
    WriteInfo("missing playing " .. tostring(missing:isPlaying()) .. " " .. tostring(broken:isPlaying()))

    -- Destroyed while playing: gone quietly, its handle refused.
    local doomed = CreateSoundTrack("Data/Sounds/blip.wav")
    doomed:setRepeated(true)
    doomed:play()
    doomed:destroy()

    local elapsed, done = 0, false
    local clock = CreateEntity()
    clock.onUpdate:add(function(e, dt)
        elapsed = elapsed + dt
        if done then return end
        local all = true
        for _, name in ipairs(names) do all = all and finished[name] == 1 end
        if all or elapsed > 10 then
            done = true
            WriteInfo("all finished " .. tostring(all))
            WriteInfo("destroyed handle refused " .. tostring(not pcall(function() doomed:play() end)))
            WriteInfo("sfx after stop " .. tostring((function() fx:stop(); return fx:isPlaying() end)()))
            Application:getPlatform():exit()
        end
    end)
end
