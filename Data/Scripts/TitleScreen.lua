-- The title screen: the game's title from the string table in a zoom
-- container that breathes in and out, a fountain of sparks, a banner
-- composition and the credits roll. Positions are in the base world (the
-- root sits at its origin), so the screen looks the same on wide windows.

local function baseSize()
    if BASE_WORLD_RECT then return BASE_WORLD_RECT:getWidth(), BASE_WORLD_RECT:getHeight() end
    return SCR_W, SCR_H
end

local function showTitle(screen)
    local W = baseSize()
    local zoom = CreateZoomEntity()
    zoom:attachTo(screen)
    zoom:setZoomLimits(1, 1.2)
    zoom:setZoomAnimationProperties(1.5, 0, 0)
    local title = CreateTextEntity()
    title:setText(StringManager:getString("TITLE_SE"))
    title:setFontSize(48)
    title:setBounds(W * 0.8, 0)
    title:attachTo(zoom)
    title:setPosition(Vector2f(W / 2, 80))
    local zoomIn, wait = true, 0.5
    zoom.onUpdate:add(function(z, dt)
        wait = wait - dt
        if wait <= 0 then
            wait = 2
            z:performZoomToPoint(Vector2f(W / 2, 80), zoomIn and 1.2 or 1)
            zoomIn = not zoomIn
        end
    end)
end

local function showSparks(screen)
    local W, H = baseSize()
    local sparks = CreateParticleEntity()
    sparks:attachTo(screen)
    if not sparks:setParticle("Data/Particles/sparks.bin", "Data/Textures/demo_sheet.png") then return end
    sparks:setAnimationSize(32, 32)
    sparks:setPosition(Vector2f(W / 2, H - 40))
    sparks:setGenerateAreaSize(240, 4)
    sparks:fire()
end

local function showBanner(screen)
    local W = baseSize()
    local compositions = CreateCompositionContainer("Data/Scripts/Compositions/Title.lua")
    compositions:attachTo(screen)
    compositions:setPosition(Vector2f(W / 2, 150))
    local banner = compositions:getComposition("banner")
    if banner then banner:play() end
end

local function showCredits(screen)
    if not CreateCredits then return end
    local W, H = baseSize()
    local credits = CreateCredits()
    credits:attachTo(screen)
    credits:setAreaSize(280, 240)
    credits:setPosition(Vector2f(W - 150, 230))
    credits:setSpeed(4)
end

function showTitleScreen()
    local screen = CreateRenderedObject()
    screen:setName("title screen")
    showTitle(screen)
    showBanner(screen)
    showSparks(screen)
    showCredits(screen)
    return screen
end
