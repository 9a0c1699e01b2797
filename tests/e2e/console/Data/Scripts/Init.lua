StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The console as the application's start-up leaves it: the engine's
-- commands in the one registry, script commands calling global functions by
-- name, the game hook's hiding, and the exit command ending the run.
function greet(a, b)
    WriteInfo("greet got " .. tostring(a) .. " " .. tostring(b))
end

function initGame()
    WriteInfo("Console global: " .. tostring(Console ~= nil))
    local names = {"debug_border_active", "log_responding_chain", "log_browse", "reload_context",
                   "exit", "log_content_entity", "log_textures_memory", "simulate_touch",
                   "hierarch", "show_debug_info"}
    local found = 0
    for _, name in ipairs(names) do
        if Console:getCommand(name) ~= nil then found = found + 1 end
    end
    WriteInfo("engine commands found: " .. found)
    Console:registerCommand("Greet"):setAction("greet")
    Console:registerCommand("missing"):setAction("noSuchFunction")
    Console:runCommand("GREET Alice BOB")
    Console:runCommand("missing")
    Console:runCommand("greet still works")
    Console:runCommand("greet = nil")

    local frames = 0
    local entity = CreateEntity()
    entity.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 2 then
            WriteInfo(string.format("after start-up: visible %s, opacity %s, active %s",
                                    tostring(Console:isVisible()), tostring(Console:getOpacity()),
                                    tostring(Console:isActive())))
            WriteInfo("greet is " .. type(greet))
            Console:runCommand("log_content_entity")
            WriteInfo("exit through the console")
            Console:runCommand("exit")
        end
    end)
end
