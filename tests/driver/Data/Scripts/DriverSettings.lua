-- The random driver's settings, read from the environment (run_driver.py
-- sets them): loaded by Driver.lua, and by Constants.lua for the seeds that
-- turn on strict globals before Init.lua runs.
--   QELT_DRIVER_SEED     the seed (default 1)
--   QELT_DRIVER_FRAMES   frames to play before the exit (default 300)
--   QELT_DRIVER_OPS      at most this many operations a frame (default 4)
--   QELT_DRIVER_TRAIL    file the trail of operations goes to
--                        (default driver-trail.txt in the game's folder)
--   QELT_DRIVER_POINTER  "0": no real pointer or keys (the run needs the
--                        runner's X driver otherwise)
--   QELT_DRIVER_SKIP     operations never to run, by name, comma-separated:
--                        to look past a fault already found while it is
--                        being mended, or to reduce a failing run (the
--                        fixed seeds run every operation); a name ending in
--                        "*" stands for every name that begins with the
--                        rest ("ring mask*")
local S = {}

local function envNumber(name, default)
    return tonumber(os.getenv(name) or "") or default
end

S.seed = envNumber("QELT_DRIVER_SEED", 1)
S.frames = envNumber("QELT_DRIVER_FRAMES", 300)
S.opsPerFrame = envNumber("QELT_DRIVER_OPS", 4)
S.wantPointer = os.getenv("QELT_DRIVER_POINTER") ~= "0"
S.trailPath = os.getenv("QELT_DRIVER_TRAIL") or "driver-trail.txt"

local skipped, prefixes = {}, {}
for name in (os.getenv("QELT_DRIVER_SKIP") or ""):gmatch("[^,]+") do
    name = name:match("^%s*(.-)%s*$")
    if name:sub(-1) == "*" then
        prefixes[#prefixes + 1] = name:sub(1, -2)
    else
        skipped[name] = true
    end
end

function S.isSkipped(name)
    if skipped[name] then return true end
    for _, prefix in ipairs(prefixes) do
        if name:sub(1, #prefix) == prefix then return true end
    end
    return false
end

-- Text that marks the errors the driver raises on purpose (handlers that
-- leave by error(), failing finalizers, a console command naming a missing
-- function): the runner fails a run on any other "Lua error" row. A Lua
-- name, so it can be part of a global's name too.
S.MARK = "DRIVER_INTENDED"
-- The mark of a failing finalizer's error: the engine writes it to the log
-- and lets no script see it.
S.FINALIZER_MARK = S.MARK .. " in a finalizer"

return S
