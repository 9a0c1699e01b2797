StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Rings a script closes through masks: a panel masks the HUD and one of the
-- panel's own children; two and three masks mask each other's children; a
-- render target masks its own child; and a ring closed from a handler, frames
-- later. Each frame draws and ends; the player quits and is saved, and the
-- second run finds the player as it was left.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")

local function quad(x, y, w, h)
    local s = CreateSpriteEntity("")
    s:setSize(w, h)
    s:setPosition(Vector2f(x, y))
    return s
end

local function fourLines()
    local hud = quad(100, 100, 80, 80)
    local panel = quad(100, 100, 40, 80)
    local icon = quad(30, 0, 16, 16)
    icon:attachTo(panel)
    hud:setMaskObject(panel)
    icon:setMaskObject(panel)
end

local function masksOfEachOther(count)
    local masks, children = {}, {}
    for i = 1, count do
        masks[i] = quad(200 + 40 * i, 200, 20, 60)
        children[i] = quad(10, 10, 8, 8)
        children[i]:attachTo(masks[i])
    end
    for i = 1, count do
        children[i]:setMaskObject(masks[i % count + 1])
    end
    quad(260, 200, 120, 80):setMaskObject(masks[1])
end

local function renderTarget()
    local target = CreateRTTEntity(64, 64)
    target:attachTo(getGameRoot())
    target:setPosition(Vector2f(400, 400))
    local icon = quad(0, 0, 16, 16)
    icon:attachTo(target)
    icon:setMaskObject(target)
    quad(400, 400, 80, 80):setMaskObject(target)
end

function initGame()
    WriteInfo("mask rings: run " .. RUN)
    if RUN == 2 then
        local profile = ProfilesManager:getProfile("Ringer")
        local state = profile and profile:getGameState()
        if state and state:hasState("level") then
            WriteInfo("player Ringer at level " .. state:getState("level"):get(0))
        else
            WriteError("the player's progress was lost")
        end
        Application:getPlatform():exit()
        return
    end

    local profile = ProfilesManager:addProfile("Ringer")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "7")

    fourLines()
    masksOfEachOther(2)
    masksOfEachOther(3)
    renderTarget()

    -- Closed later from a handler: the panel masks the HUD from the start,
    -- and its child is masked by it on the fifth frame.
    local hud = quad(600, 300, 80, 80)
    local panel = quad(600, 300, 40, 80)
    hud:setMaskObject(panel)
    local late = quad(30, 0, 16, 16)
    late:attachTo(panel)

    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 5 then
            late:setMaskObject(panel)
            WriteInfo("ring closed from a handler")
        elseif frames == 10 then
            WriteInfo("ten frames drawn")
            Application:getPlatform():exit()
        end
    end)
end
