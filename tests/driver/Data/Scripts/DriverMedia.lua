-- Media and 3D operations: videos with and without sound, every kind of
-- track and sound effect, the audio manager, and cheap 3D objects, lights
-- and cameras.
return function(D)

local VIDEOS = {"Data/Video/colours.webm", "Data/Video/colours-sound.webm", "Data/Video/colours.ogv",
                "Data/Video/colours-alpha.webm", "Data/Video/missing.webm"}
local SOUNDS = {"Data/Sounds/tone.ogg", "Data/Sounds/blip.wav", "Data/Sounds/missing.ogg"}
local TRACKS = {CreateMusicTrack, CreateSoundTrack, CreateVoiceTrack, CreateAmbientTrack}

D.creator("video", 2, function(r)
    local path = r.pick(VIDEOS)
    local v = CreateVideoEntity(path, path:find("alpha") ~= nil)
    if r.chance(0.4) then v:setLooped(true) end
    if r.chance(0.3) then v:setHideOnStop(true) end
    if r.chance(0.3) then
        v:setSoundTrack(r.pick(SOUNDS))
        v:setWaitSoundFinish(r.bool())
        v:play()
    end
    return D.add(v, "video")
end)

D.creator("track", 3, function(r)
    local t = r.pick(TRACKS)(r.pick(SOUNDS))
    if r.chance(0.3) then t:setRepeated(true) end
    if r.chance(0.4) then t:setFadeDuration(r.real(0, 0.5)) end
    if r.chance(0.8) then t:play() end
    return D.add(t, "track")
end)

D.creator("sound effect", 2, function(r)
    local s = CreateSFXTrack(r.pick(SOUNDS))
    if r.bool() then s:play() end
    return D.add(s, "sfx")
end)

D.op("video", 5, function(r)
    local rec = D.target(r, "video")
    local v = rec.h
    local what = r.int(12)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then v:play()
    elseif what == 2 then v:pause()
    elseif what == 3 then v:stop()
    elseif what == 4 then v:setLooped(r.bool())
    elseif what == 5 then v:setHideOnStop(r.bool())
    elseif what == 6 then v:setSoundTrack(r.pick(SOUNDS))
    elseif what == 7 then v:setWaitSoundFinish(r.bool())
    elseif what == 8 then v:setTime(r.real(0, 2))
    elseif what == 9 then v:decodeLastFrame()
    elseif what == 10 then D.adopt(v:getAudioTrack(), "video's track")
    elseif what == 11 then v:setFPS(r.real(-1, 40))
    else v:setAlpha(r.bool()) end
end)

D.op("track", 5, function(r)
    local rec = D.target(r, "track")
    local t = rec.h
    local what = r.int(10)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then t:play()
    elseif what == 2 then t:stop()
    elseif what == 3 then t:pause()
    elseif what == 4 then t:restart()
    elseif what == 5 then t:setFading(r.range(0, 2))
    elseif what == 6 then t:setVolume(r.real(0, 1))
    elseif what == 7 then t:setRepeated(r.bool())
    elseif what == 8 then t:setTimePosition(r.real(0, 1))
    elseif what == 9 then t:setFadingOnEnd(r.bool())
    else t:getTimePosition() end
end)

D.op("sound effect", 2, function(r)
    local rec = D.target(r, "sfx")
    if r.chance(0.7) then rec.h:play() else rec.h:stop() end
end)

D.op("audio manager", 2, function(r)
    local what = r.int(7)
    D.note("    " .. what)
    if what == 1 then AudioManager:setMusicVolume(r.real(-0.1, 1))
    elseif what == 2 then AudioManager:setSoundVolume(r.real(-0.1, 1))
    elseif what == 3 then AudioManager:setVoiceVolume(r.real(0, 1))
    elseif what == 4 then AudioManager:inGamePause()
    elseif what == 5 then AudioManager:inGameResume()
    elseif what == 6 then AudioManager:setAmbientVolume(r.real(0, 1))
    else Application:getAudioManager():setMusicVolume(0.5) end
end)

-- --- 3D -------------------------------------------------------------------------------

D.creator("3D entity", 1, function() return D.add(CreateEntity3D(), "e3d") end)
D.creator("3D cube", 2, function(r)
    local o = CreateRenderedObject3D()
    if r.chance(0.8) then o:createCube() else o:createSphere(r.range(0, 6)) end
    o:setPosition(Vector3(r.real(-3, 3), r.real(-3, 3), r.real(-8, -2)))
    return D.add(o, "obj3d")
end)
D.creator("light", 1, function() return D.add(CreateLight(), "light") end)
D.creator("camera", 1, function() return D.add(CreateCamera(), "camera") end)

D.op("3D", 3, function(r)
    local rec = D.target(r, "e3d")
    local h = rec.h
    local what = r.int(6)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then h:setPosition(Vector3(r.real(-3, 3), r.real(-3, 3), r.real(-8, 2)))
    elseif what == 2 then h:setRotation(Vector3(r.real(0, 360), r.real(0, 360), 0))
    elseif what == 3 then h:setOpacity(r.real(0, 1))
    elseif what == 4 then h:setScale(Vector3(r.real(0, 2), r.real(0, 2), r.real(0, 2)))
    elseif what == 5 and rec.caps.obj3d then
        if r.bool() then h:setTexture(createEmptyTexture(Vector2f(8, 8), "driver")) else h:setTexture(nil) end
    elseif rec.caps.camera then
        Application:getPlatform():getRenderSystem():setCurrentCamera(h)
    else h:setVisible(r.bool()) end
end)

D.op("current camera", 1, function()
    local camera = Application:getPlatform():getRenderSystem():getCurrentCamera()
    D.add(camera, "camera", "current camera")
end)

end
