StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Composition sequences nested 100,000 deep, far deeper than the machine
-- stack could follow one frame per level: two chains where each sequence is
-- the element of the one before, one made from the top down and one from the
-- bottom up. The top ones play, update, draw and rewind for a few frames; the
-- game then quits and saves the player.
local DEPTH = 100000

local function chainOfElements()
    local s = {}
    for i = 1, DEPTH do
        s[i] = CreateCompositionSequence()
        s[i]:setDuration(100)
        if i > 1 then s[i - 1]:addElement(s[i]) end
    end
    return s[1]
end

local function chainBuiltBottomUp()
    local inner = CreateCompositionSequence()
    inner:setDuration(100)
    for i = 2, DEPTH do
        local outer = CreateCompositionSequence()
        outer:setDuration(100)
        outer:addElement(inner)
        inner = outer
    end
    return inner
end

function initGame()
    WriteInfo("deep sequences: start")
    local profile = ProfilesManager:addProfile("Nester")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "3")

    local tops = {chainOfElements(), chainBuiltBottomUp()}
    for _, top in ipairs(tops) do
        top:attachTo(getGameRoot())
        top:setBoundingBox(Rectanglef(0, 0, 200, 200))
        top:play()
    end
    WriteInfo("deep sequences: built and played")

    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 3 then
            for _, top in ipairs(tops) do
                top:rewind(true)
                top:rewind(0.5)
                top:rewind(false)
            end
            WriteInfo("deep sequences: rewound")
        elseif frames == 6 then
            WriteInfo("deep sequences: six frames drawn")
            Application:getPlatform():exit()
        end
    end)
end
