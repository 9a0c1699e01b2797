-- The demo's screens: one at a time over a starry backdrop. Each screen is
-- built by a function of DemoScreens that returns its root entity; showing
-- another one destroys it, with everything under it.

DemoScreens = {}

local current, currentName
local backdrop

function baseWorldSize()
    if BASE_WORLD_RECT then return BASE_WORLD_RECT:getWidth(), BASE_WORLD_RECT:getHeight() end
    return SCR_W, SCR_H
end

local function showBackdrop()
    local W, H = baseWorldSize()
    backdrop = CreateSpriteEntity("Data/Interface/sky.png")
    backdrop:setName("backdrop")
    -- Wide enough for the extended world on both sides of the base world.
    backdrop:setSize(1366, 768)
    backdrop:setPosition(Vector2f(W / 2, H / 2))
end

function showScreen(name)
    local build = DemoScreens[name]
    if not build then
        WriteError("Demo: no screen named " .. tostring(name))
        return
    end
    if current then current:destroy() end
    current = build()
    current:setName(name .. " screen")
    currentName = name
    WriteInfo("Demo: screen " .. name)
end

function currentScreenName()
    return currentName
end

-- The player profile the options belong to; a first start makes one.
function currentPlayer()
    local profile = ProfilesManager:getCurrentProfile()
    if profile then return profile end
    if ProfilesManager:getProfiles():size() > 0 then
        profile = ProfilesManager:getProfiles():get(0)
    else
        profile = ProfilesManager:addProfile("Player")
    end
    if profile then
        ProfilesManager:setCurrentProfile(profile)
        ProfilesManager:save()
    end
    return profile
end

-- The name of the current player under every screen.
function showPlayerLine(parent)
    local profile = ProfilesManager:getCurrentProfile()
    local text = profile and DemoUI.text("DEMO_PLAYER", profile.name) or DemoUI.text("DEMO_NO_PLAYER")
    local W, H = baseWorldSize()
    local line = DemoUI.label(parent, text, 20, H - 24, 20, ETextHotSpotTypeLeft)
    line:setName("player line")
    return line
end

function startDemo()
    showBackdrop()
    showScreen("title")
end
