StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Finalizers that fail, run by the collector wherever it takes its steps:
-- inside the pushes of a handler's arguments (a script renames an entity
-- with an onRename handler, in a pcall, again and again), inside the frame's
-- own handlers, inside the engine's calls, and as the script state closes
-- at exit. None of their errors reaches the code the collector interrupted:
-- each writes its row and the game goes on, ends in order and saves its
-- player.
local function dropFailing(count)
    for i = 1, count do
        setmetatable({}, {__gc = function() error("finalizer fails on purpose") end})
    end
end

local kept

function initGame()
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    local state = profile:getGameState()
    local named = CreateEntity()
    named:attachTo(getGameRoot())
    local heard = 0
    named.onRename:add(function() heard = heard + 1 end)

    local frames = 0
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        frames = frames + 1
        dropFailing(200)
        if frames <= 10 then
            local failures = 0
            for i = 1, 200 do
                if i % 20 == 0 then dropFailing(100) end
                if not pcall(named.setName, named, "name " .. frames .. " " .. i) then failures = failures + 1 end
            end
            WriteInfo("frame " .. frames .. ": " .. failures .. " renames failed")
        elseif frames == 11 then
            WriteInfo("renames heard: " .. heard)
            state:setState("mark", "kept past failing finalizers")
            -- Finalized as the state closes at exit.
            kept = setmetatable({}, {__gc = function()
                WriteInfo("the last finalizer runs at exit")
                error("the last finalizer fails on purpose")
            end})
            Application:getPlatform():exit()
        end
    end)
end
