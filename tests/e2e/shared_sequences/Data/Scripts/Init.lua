StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Composition sequences 36 levels deep, each level two sequences that both
-- hold both sequences of the next: 2^36 ways down to the bottom. The top
-- plays, updates, draws and rewinds for four frames, each walk reaching as
-- many elements as its budget allows; the game then quits and saves the
-- player.
local LEVELS = 36

local function diamond()
    local top = CreateCompositionSequence()
    top:setName("top")
    -- A pass of a few frames: the top also rewinds and plays everything as
    -- each pass ends.
    top:setDuration(0.05)
    local level = {top}
    for depth = 1, LEVELS do
        local below = {}
        for k = 1, 2 do
            below[k] = CreateCompositionSequence()
            below[k]:setDuration(100)
            below[k]:addElement(CreateCompositionElement(""))
        end
        for _, holder in ipairs(level) do
            for _, s in ipairs(below) do holder:addElement(s) end
        end
        level = below
    end
    return top
end

function initGame()
    WriteInfo("shared sequences: start")
    local profile = ProfilesManager:addProfile("Sharer")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("level", "4")

    local top = diamond()
    top:attachTo(getGameRoot())
    top:setBoundingBox(Rectanglef(0, 0, 200, 200))
    top:setCyclic(true)
    top:play()
    WriteInfo("shared sequences: built and played")

    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            top:rewind(true)
            top:rewind(0.5)
            top:rewind(false)
            WriteInfo("shared sequences: rewound")
        elseif frames == 4 then
            WriteInfo("shared sequences: four frames drawn")
            Application:getPlatform():exit()
        end
    end)
end
