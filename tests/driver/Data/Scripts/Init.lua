StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The random driver: plays seeded random sequences of script calls against
-- the engine (see Driver.lua and tests/driver/run_driver.py), looking for
-- the next use of freed memory, crash or freeze that nobody has pointed at.
local D = dofile("Data/Scripts/Driver.lua")
for _, part in ipairs({"DriverScene", "DriverMedia", "DriverUi", "DriverInput", "DriverKept", "DriverRings",
                       "DriverErrors", "DriverDeep", "DriverThreads", "DriverLate", "DriverInternals",
                       "DriverEveryday"}) do
    dofile("Data/Scripts/" .. part .. ".lua")(D)
end

function initGame()
    D.start()
end
