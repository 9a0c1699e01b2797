-- The demo's own constants (as in its Data/Scripts/Constants.lua), and the
-- damage the walk's third run starts with: the game's constant scripts run
-- before the players' files are read, so a file damaged here is what the
-- engine finds, as after a crash in the middle of a save.

IS_COLLECTORS_EDITION = false

-- The first player the walk makes: typed when the engine has text fields,
-- else the numbered player the players screen makes.
WALK_FIRST_NEW = createTextFieldEntity and "Alice" or "Player 2"

if os.getenv("QELT_E2E_RUN") == "3" then
    local path = os.getenv("XDG_DATA_HOME") .. "/Qelt Game Studios/Vesperhold Rimeshade/SE/data/" ..
                 WALK_FIRST_NEW .. "_state.xml"
    local f = io.open(path, "wb")
    if f then
        f:write("<GameState><Data>damaged</Data></GameState>")
        f:close()
        print("walk: damaged " .. path)
    else
        print("walk: no player file to damage at " .. path)
    end
end
