StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game's save-on-exit finalizer, made as the game loads. Everything it
-- calls as the game closes is made after it: a class the script defines
-- with `class` (one of them inside a coroutine long collected), its
-- instances, handles and values, a luabind function kept from the engine. Lua finalizes all of them before it, newest first; each
-- must still answer it. The second run finds what it saved.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")
local Kept = dofile("Data/Scripts/KeptPlayer.lua")

local saver = setmetatable({}, {__gc = function()
    if RUN ~= 1 then return end
    WriteInfo("saver runs")
    local ok, err = pcall(function()
        local record = SaveRecord("kept at exit")
        WriteInfo("saver made a record: " .. record:text())
        WriteInfo("saver reads later values: " .. laterVector.x .. " " .. laterRecord:text())
        WriteInfo("saver makes a record of a coroutine's class: " .. CoroutineRecord("made"):text())
        -- Let go by hand while the game closes: it stays whole until the
        -- last finalizer has run.
        pcall(debug.getmetatable(SaveRecord).__gc, SaveRecord)
        pcall(debug.getmetatable(laterVector).__gc, laterVector)
        WriteInfo("saver after the hand calls: " .. SaveRecord("again"):text() .. " " .. keptMaker().name)
        laterState:setState("saved", record:text())
        WriteInfo("saver stored the record")
    end)
    if not ok then WriteError("saver failed: " .. tostring(err)) end
    WriteInfo("saver done")
end})
keepSaver = saver

class 'SaveRecord'
function SaveRecord:__init(text) self.value = text end
function SaveRecord:text() return self.value end

local function defineInCoroutine()
    coroutine.wrap(function()
        class 'CoroutineRecord'
        function CoroutineRecord:__init(text) self.value = text end
        function CoroutineRecord:text() return self.value end
    end)()
end

function initGame()
    WriteInfo("finalizers close order: run " .. RUN)
    if RUN == 2 then
        WriteInfo("kept " .. tostring(Kept.value("saved")))
        Application:getPlatform():exit()
        return
    end
    laterState = Kept.make()
    laterVector = Vector2f(5, 6)
    laterRecord = SaveRecord("later")
    defineInCoroutine()
    -- The coroutine's thread goes now, long before the game closes, and
    -- strings of about its size take the memory it had.
    collectgarbage()
    collectgarbage()
    laterTexts = {}
    for size = 100, 400 do
        for k = 1, 4 do laterTexts[#laterTexts + 1] = string.rep("A", size - 1) .. k end
    end
    -- A luabind function (its record made at registration) kept in a closure.
    local getCurrent = ProfilesManager.getCurrentProfile
    keptMaker = function() return getCurrent(ProfilesManager) end
    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 2 then Application:getPlatform():exit() end
    end)
end
