StringManager:loadStrings(STRINGS_FILE_PATH, false)
WriteInfo("Init.lua ran")

-- os.exit ends every script it was called from, up to the engine, also when
-- the engine's own code stands between them: a console command's function
-- run by a script, a composition file run by the script that makes its
-- container, the constant scripts, and after the script stopped the
-- collector. Each way (QELT_E2E_WAY) is one run; the player is saved.
local WAY = os.getenv("QELT_E2E_WAY") or "stopped"

function leaveFromCommand()
    WriteInfo("the command exits with 6")
    os.exit(6)
    WriteError("check FAILED: the command went on after os.exit")
end

local ways = {
    stopped = function()
        collectgarbage("stop")
        WriteInfo("the collector is stopped; exiting with 5")
        os.exit(5)
        WriteError("check FAILED: the frame went on after os.exit")
    end,
    console = function()
        Console:runCommand("leave")
        WriteError("check FAILED: the script that ran the command went on")
    end,
    -- A pcall around the call catches the stop: the script goes on, and the
    -- game still ends after the frame.
    caughtconsole = function()
        local ok = pcall(Console.runCommand, Console, "leave")
        WriteInfo("the script went on after a caught exit: " .. tostring(ok))
    end,
    composition = function()
        CreateCompositionContainer("Data/Compositions/leaving.lua")
        WriteError("check FAILED: the script that made the container went on")
    end,
}

function initGame()
    WriteInfo("os.exit callers: " .. WAY)
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("mark", "kept before the exit")
    local command = Console:registerCommand("leave")
    command:setAction("leaveFromCommand")
    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            ways[WAY]()
        elseif frames > 2 then
            WriteInfo("frame " .. frames .. " after the exit")
        end
    end)
end
