StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game's save-on-exit finalizer put on the metatable of io's standard
-- files, no debug library needed. Those files are made as Lua's libraries
-- open, before any object of the engine, and Lua finalizes the newest first:
-- the engine's functions, classes and values must still answer it (and its
-- two calls after the first), and the on-screen keyboard, never made while
-- the game ran, is refused rather than made as the game closes. The second
-- run finds what it saved.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")
local Kept = dofile("Data/Scripts/KeptPlayer.lua")

class 'SaveRecord'
function SaveRecord:__init(text) self.value = text end

function initGame()
    WriteInfo("library finalizer at exit: run " .. RUN)
    if RUN == 2 then
        WriteInfo("kept " .. tostring(Kept.value("saved")))
        Application:getPlatform():exit()
        return
    end
    local state = Kept.make()
    local calls = 0
    getmetatable(io.stdout).__gc = function()
        calls = calls + 1
        WriteInfo("io finalizer " .. calls .. " runs")
        local ok, err = pcall(function()
            local v = Vector2f(2, 3)
            local record = SaveRecord("saved at exit " .. (v.x + v.y))
            state:setState("saved", record.value)
            WriteInfo("io finalizer " .. calls .. " keyboard: " .. tostring(getBuiltInKeyboard()))
            WriteInfo("io finalizer " .. calls .. " stored " .. state:getState("saved"):get(0))
        end)
        if not ok then WriteError("io finalizer failed: " .. tostring(err)) end
    end
    Application:getPlatform():exit()
end
