-- The 3D and video screen: a looped video in a frame, and a lantern on a
-- swaying stalk (a skinned model playing its skeletal animation) lit by two
-- lights; clicking the lantern rings a chime and changes its colour.

SHOWCASE_LAYOUT = {
    video = {300, 380},
    chime = {300, 580},
    back = {300, 650},
}

local LANTERN_COLOURS = {
    {1.0, 0.62, 0.2},
    {0.35, 0.8, 0.95},
    {0.75, 0.95, 0.4},
}

local function showVideo(screen)
    local L = SHOWCASE_LAYOUT
    DemoUI.panel(screen, L.video[1], L.video[2], 440, 270)
    local video = CreateVideoEntity("Data/Videos/waves.webm", false)
    video:setName("waves video")
    video:attachTo(screen)
    video:setPosition(Vector2f(L.video[1], L.video[2]))
    video:setScale(1.25)
    video:setLooped(true)
    video:play()
    return video
end

-- The 3D part lives in a group of its own beside the screen: 3D entities
-- under a 2D drawable are not drawn. The group goes when the screen goes.
local function showLantern(screen)
    local group = CreateEntity()
    group:setName("showcase 3D")
    screen.onDestroy:add(function() group:destroy() end)

    local camera = CreateCamera()
    camera:setName("showcase camera")
    camera:attachTo(group)
    camera:setPosition(Vector3(-1.6, 2.4, 9))

    local key = CreateLight()
    key:setName("key light")
    key:attachTo(group)
    key:setLightType(Light.ELightTypeDirectional)
    key:setPosition(Vector3(0.5, 0.6, 1))
    key:setDiffuseColor(Colorf(0.95, 0.9, 0.8, 1))
    key:setAmbientColor(Colorf(0.15, 0.15, 0.2, 1))
    local rim = CreateLight()
    rim:setName("rim light")
    rim:attachTo(group)
    rim:setLightType(Light.ELightTypeDirectional)
    rim:setPosition(Vector3(-1, 0.2, 0.3))
    rim:setDiffuseColor(Colorf(0.25, 0.3, 0.55, 1))

    local lantern = LoadSingle3DObject("Data/Models/lantern.bin", "lantern")
    if not lantern then
        WriteError("Demo: the lantern model is missing")
        return nil
    end
    lantern:setName("lantern")
    lantern:attachTo(group)
    lantern:setPosition(Vector3(1.2, 0, 0))
    -- Meshes are turned half a turn about z on top of their own rotation
    -- (the model files' convention); this one is written upright.
    lantern:setRotation(Vector3(0, 0, 180))
    local c = LANTERN_COLOURS[1]
    lantern:setColor(c[1], c[2], c[3], 1)
    local animation = Load3DAnimation("Data/Models/lantern.anim")
    if animation then
        lantern:getSkeleton():setAnimation(animation)
        lantern:setMode(4)     -- looped
        lantern:setFPS(30)
        lantern:play()
    end

    local chime = CreateSFXTrack("Data/Sounds/chime.wav")
    chime:attachTo(group)
    local clicks = 0
    lantern.onClickBegin:add(function(l, focus)
        clicks = clicks + 1
        local colour = LANTERN_COLOURS[clicks % #LANTERN_COLOURS + 1]
        l:setColor(colour[1], colour[2], colour[3], 1)
        chime:play()
        WriteInfo("Demo: lantern clicked " .. clicks)
    end)
    lantern:setCursorOverName("CursorActive")
    return lantern
end

function DemoScreens.showcase()
    local W = baseWorldSize()
    local L = SHOWCASE_LAYOUT
    local screen = CreateRenderedObject()
    DemoUI.label(screen, DemoUI.text("DEMO_SHOWCASE"), W / 2, 70, 36)
    DemoUI.label(screen, DemoUI.text("DEMO_SHOWCASE_NOTE"), W / 2, 120, 18)
    showVideo(screen)
    showLantern(screen)
    local chime = CreateSFXTrack("Data/Sounds/chime.wav")
    chime:attachTo(screen)
    DemoUI.button(screen, DemoUI.text("DEMO_CHIME"), L.chime[1], L.chime[2], function() chime:play() end)
    DemoUI.button(screen, DemoUI.text("DEMO_BACK"), L.back[1], L.back[2], function() showScreen("title") end)
    showPlayerLine(screen)
    return screen
end
