-- The title screen: the game's title from the string table in a zoom
-- container that breathes in and out, a banner composition, a fountain of
-- sparks, animated sprites, the credits roll, and the buttons that lead to
-- the other screens. Positions are in the base world (the root sits at its
-- origin), so the screen looks the same on wide windows.

local function showTitle(screen)
    local W = baseWorldSize()
    local zoom = CreateZoomEntity()
    zoom:attachTo(screen)
    zoom:setZoomLimits(1, 1.2)
    zoom:setZoomAnimationProperties(1.5, 0, 0)
    local title = CreateTextEntity()
    title:setName("title")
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
    DemoUI.label(screen, DemoUI.text("DEMO_SUBTITLE"), W / 2, 130, 22)
end

local function showSparks(screen)
    local W, H = baseWorldSize()
    local sparks = CreateParticleEntity()
    sparks:attachTo(screen)
    if not sparks:setParticle("Data/Particles/sparks.bin", "Data/Textures/demo_sheet.png") then return end
    sparks:setAnimationSize(32, 32)
    sparks:setPosition(Vector2f(W / 2 + 120, H - 40))
    sparks:setGenerateAreaSize(240, 4)
    sparks:fire()
end

local function showBanner(screen)
    local W = baseWorldSize()
    local compositions = CreateCompositionContainer("Data/Scripts/Compositions/Title.lua")
    compositions:attachTo(screen)
    compositions:setPosition(Vector2f(W / 2, 175))
    local banner = compositions:getComposition("banner")
    if banner then banner:play() end
end

local function showCredits(screen)
    local W = baseWorldSize()
    local credits = CreateCredits()
    credits:attachTo(screen)
    credits:setAreaSize(280, 300)
    credits:setPosition(Vector2f(W - 160, 390))
    credits:setSpeed(30)
end

-- Where the title screen's buttons sit (a driving script reads these).
TITLE_BUTTONS = {
    options = {170, 280},
    profiles = {170, 350},
    showcase = {170, 420},
    quit = {170, 490},
}

local function showButtons(screen)
    local b = TITLE_BUTTONS
    DemoUI.button(screen, DemoUI.text("DEMO_OPTIONS"), b.options[1], b.options[2],
                  function() showScreen("options") end)
    DemoUI.button(screen, DemoUI.text("DEMO_PROFILES"), b.profiles[1], b.profiles[2],
                  function() showScreen("profiles") end)
    DemoUI.button(screen, DemoUI.text("DEMO_SHOWCASE"), b.showcase[1], b.showcase[2],
                  function() showScreen("showcase") end)
    DemoUI.button(screen, DemoUI.text("DEMO_QUIT"), b.quit[1], b.quit[2], function() quitGame() end)
end

function DemoScreens.title()
    local W, H = baseWorldSize()
    local screen = CreateRenderedObject()
    showTitle(screen)
    showBanner(screen)
    showDemoSprites(screen)
    showSparks(screen)
    showCredits(screen)
    showButtons(screen)
    DemoUI.label(screen, DemoUI.text("DEMO_CONSOLE_HINT"), W - 20, H - 24, 18, ETextHotSpotTypeRight)
    showPlayerLine(screen)
    return screen
end

-- Kept for scripts that show the title screen on its own.
function showTitleScreen()
    showScreen("title")
end
