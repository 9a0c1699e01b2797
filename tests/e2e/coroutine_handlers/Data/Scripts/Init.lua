StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A frame handler runs the game's logic in coroutines, whose engine calls
-- fire handlers: such a handler behaves as in the main script. Its os.exit
-- ends the game with its status (whatever the depth of coroutines, and
-- through a console command's function too), silently, the players saved and
-- nothing after the resume run; its error reaches the coroutine's caller
-- with its own value (one left uncaught ends the game as any handler's error
-- does, with status 1); a yield out of it is an error about yielding that the
-- caller gets, and the game goes on. Each way (QELT_E2E_WAY) is one run.
local WAY = os.getenv("QELT_E2E_WAY") or "handler"

local slider

function leaveFromCommand()
    WriteInfo("the command exits with 6")
    os.exit(6)
    WriteError("check FAILED: the command went on after os.exit")
end

local function expect(what, got, wanted)
    if got == wanted then
        WriteInfo(what .. ": " .. tostring(got))
    else
        WriteError("check FAILED: " .. what .. ": got " .. tostring(got) .. ", wanted " .. tostring(wanted))
    end
end

local ways = {
    handler = function()
        slider.onValueChange:add(function()
            WriteInfo("the handler exits with 7")
            os.exit(7)
        end)
        coroutine.resume(coroutine.create(function() slider:setValue(0.5) end))
        WriteError("check FAILED: the frame went on after the resume")
    end,
    deep = function()
        slider.onValueChange:add(function()
            WriteInfo("the handler exits with 3")
            os.exit(3)
        end)
        local inner = coroutine.wrap(function() slider:setValue(0.5) end)
        coroutine.resume(coroutine.create(function()
            inner()
            WriteError("check FAILED: the outer coroutine went on")
        end))
        WriteError("check FAILED: the frame went on after the resume")
    end,
    console = function()
        coroutine.wrap(function() Console:runCommand("leave") end)()
        WriteError("check FAILED: the frame went on after the command")
    end,
    uncaught = function()
        slider.onValueChange:add(function() error("the handler fails", 0) end)
        coroutine.wrap(function() slider:setValue(0.5) end)() -- the frame handler fails here
        WriteError("check FAILED: the frame went on after the error")
    end,
    errors = function()
        local failure = {}
        local failing = slider.onValueChange:add(function() error(failure) end)
        local ok, got = coroutine.resume(coroutine.create(function() slider:setValue(0.25) end))
        expect("the caller got the handler's own error", got == failure, true)
        failing:remove()
        slider.onValueChange:add(function() coroutine.yield("from the handler") end)
        local co = coroutine.create(function() slider:setValue(0.75); return "went on" end)
        ok, got = coroutine.resume(co)
        expect("the yield failed", got, "attempt to yield across a C-call boundary")
        expect("the coroutine is", coroutine.status(co), "dead")
        slider.onValueChange:removeAll()
        slider:setValue(1)
        expect("the slider holds", slider:getValue(), 1)
    end,
}

function initGame()
    WriteInfo("coroutine handlers: " .. WAY)
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    profile:getGameState():setState("mark", "kept before the exit")
    Console:registerCommand("leave"):setAction("leaveFromCommand")
    slider = createSliderEntity(nil, CreateSpriteEntity(""))
    slider:attachTo(getGameRoot())
    local frames = 0
    local ticker = CreateEntity()
    ticker:attachTo(getGameRoot())
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then
            ways[WAY]()
        elseif frames == 3 and WAY == "errors" then
            WriteInfo("the game went on")
            Application:getPlatform():exit()
        elseif frames > 2 then
            WriteInfo("frame " .. frames .. " after the exit")
        end
    end)
end
