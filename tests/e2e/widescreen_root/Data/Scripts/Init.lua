StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Turns the wide screen off and on again in full screen. Each time the window
-- is made anew the scene's root moves to the new world's base origin: the
-- base world fills the screen without the wide world's margin, and a sprite
-- at the base world's centre stays at the world's centre.
local window
local frames, stepFrame = 0, 0
local step = "start"
local origin, marker

local function state()
    local root = origin:getScrPosition()
    local at = marker:getScrPosition()
    return string.format("wide=%s world=%dx%d root=(%d, %d) centre=(%d, %d)",
                         tostring(window:isWidescreen()), SCR_W, SCR_H, root.x, root.y, at.x, at.y)
end

local function enter(name)
    step = name
    stepFrame = frames
end

local function onUpdate(entity, dt)
    frames = frames + 1
    if step == "start" and frames >= 3 then
        WriteInfo("wide screen: " .. state())
        window:setWidescreen(false)
        enter("askedBase")
    elseif step == "askedBase" and frames - stepFrame >= 3 then
        WriteInfo("base screen: " .. state())
        window:setWidescreen(true)
        enter("askedWide")
    elseif step == "askedWide" and frames - stepFrame >= 3 then
        WriteInfo("wide screen again: " .. state())
        Application:getPlatform():exit()
        enter("done")
    end
end

function initGame()
    window = Application:getPlatform():getWindow()
    origin = CreateRenderedObject()
    origin:attachTo(getGameRoot())
    marker = CreateRenderedObject()
    marker:setPosition(Vector2f(512, 384))
    marker:attachTo(getGameRoot())
    local entity = CreateEntity()
    entity.onUpdate:add(onUpdate)
end
