-- The options screen: volumes of music, sounds and voices, full screen,
-- wide screen and the custom cursor. Every change applies at once and goes
-- into the current player's preferences, saved when the screen closes.

-- Where the options' controls sit (a driving script reads these).
OPTIONS_LAYOUT = {
    music = {560, 250}, sound = {560, 310}, voice = {560, 370},
    fullscreen = {400, 450}, widescreen = {400, 500}, cursor = {400, 550},
    back = {512, 650},
}

local SAMPLE_GAP = 0.35   -- seconds between two samples while dragging

-- A short sample of a category, so the player hears the new volume; while
-- a slider is dragged, at most one every SAMPLE_GAP seconds of the screen's
-- own clock.
local clock, lastSample = 0, {}
local function playSample(screen, kind, make)
    if lastSample[kind] and clock - lastSample[kind] < SAMPLE_GAP then return end
    lastSample[kind] = clock
    local track = make()
    track:attachTo(screen)
    track.onFinish:add(function() track:destroy() end)
    track:play()
end

function DemoScreens.options()
    local W = baseWorldSize()
    local L = OPTIONS_LAYOUT
    local screen = CreateRenderedObject()
    local profile = currentPlayer()
    local prefs = profile and profile:getPreferences()
    local window = Application:getPlatform():getWindow()
    clock, lastSample = 0, {}
    screen.onUpdate:add(function(e, dt) clock = clock + dt end)

    DemoUI.panel(screen, W / 2, 400, 760, 560)
    DemoUI.label(screen, DemoUI.text("DEMO_OPTIONS"), W / 2, 160, 36)

    DemoUI.slider(screen, DemoUI.text("DEMO_MUSIC_VOLUME"), L.music[1], L.music[2],
                  prefs and prefs:getMusicVolume() or 1, function(v)
        AudioManager:setMusicVolume(v)
        if prefs then prefs:setMusicVolume(v) end
    end):setName("music volume")
    DemoUI.slider(screen, DemoUI.text("DEMO_SOUND_VOLUME"), L.sound[1], L.sound[2],
                  prefs and prefs:getSoundVolume() or 1, function(v)
        AudioManager:setSoundVolume(v)
        if prefs then prefs:setSoundVolume(v) end
        playSample(screen, "sound", function() return CreateSoundTrack("Data/Sounds/sample.wav") end)
    end):setName("sound volume")
    DemoUI.slider(screen, DemoUI.text("DEMO_VOICE_VOLUME"), L.voice[1], L.voice[2],
                  prefs and prefs:getVoiceVolume() or 1, function(v)
        AudioManager:setVoiceVolume(v)
        if prefs then prefs:setVoiceVolume(v) end
        playSample(screen, "voice", function() return CreateVoiceTrack("Data/Voices/hello.wav") end)
    end):setName("voice volume")

    DemoUI.checkBox(screen, DemoUI.text("DEMO_FULLSCREEN"), L.fullscreen[1], L.fullscreen[2],
                    window:isFullscreen(), function(on)
        window:setFullscreen(on)
        if prefs then prefs:setFullScreen(on) end
    end):setName("fullscreen")
    DemoUI.checkBox(screen, DemoUI.text("DEMO_WIDESCREEN"), L.widescreen[1], L.widescreen[2],
                    window:isWidescreen(), function(on)
        window:setWidescreen(on)
        if prefs then prefs:setWidescreen(on) end
    end):setName("widescreen")
    DemoUI.checkBox(screen, DemoUI.text("DEMO_CUSTOM_CURSOR"), L.cursor[1], L.cursor[2],
                    not GetCursorEntity():isVisibleSystemCursor(), function(on)
        GetCursorEntity():setVisibleSystemCursor(not on)
        if prefs then prefs:setShowCustomCursor(on) end
    end):setName("custom cursor")

    DemoUI.label(screen, DemoUI.text("DEMO_OPTIONS_NOTE"), W / 2, 600, 18)
    DemoUI.button(screen, DemoUI.text("DEMO_BACK"), L.back[1], L.back[2], function()
        if ProfilesManager:save() then WriteInfo("Demo: options saved") end
        showScreen("title")
    end)
    showPlayerLine(screen)
    return screen
end
