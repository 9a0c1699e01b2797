StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game that keeps a file of its own under the name of the players' folder
-- ("data" in the storage folder). Every engine call that writes, creates or
-- removes a file refuses that name and the other names the engine keeps
-- there; a file left by an earlier version (written here with Lua's own io,
-- which the engine does not see) is moved aside by the players' save. The
-- player made in the first run is there, current, in the second.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")
local readFile = dofile("Data/Scripts/Files.lua").read

local function tryOwnNames(storage)
    local doc = XMLDocument("Mine")
    local texture = createEmptyTexture(Vector2f(4, 4), "mine")
    local results = {
        doc:Save(storage .. "data"),
        doc:Save(storage .. "data/users.xml"),
        doc:Save(storage .. "console_history.txt"),
        GameState(storage .. "data"):save(),
        GameState(storage .. "slot_state.xml"):save(storage .. "screenshots"),
        saveFramebufferToFile("data"),
        saveFramebufferToFile("console_history.txt"),
    }
    saveTextureToFile(texture, storage .. "data")
    deleteSavedFile("data")
    local refused = true
    for _, r in ipairs(results) do refused = refused and r == false end
    WriteInfo("own names refused " .. tostring(refused))
    WriteInfo("game's own names kept " .. tostring(doc:Save(storage .. "data.xml") and
        GameState(storage .. "slot_state.xml"):save()))
end

function initGame()
    local storage = Application:getPlatform():getStoragePath()
    WriteInfo("players folder run " .. RUN)
    tryOwnNames(storage)
    if RUN == 1 then
        local f = io.open(storage .. "data", "wb")
        f:write("the game's own")
        f:close()
        local ann = ProfilesManager:addProfile("Ann")
        ann:getGameState():setState("level", "3")
        ProfilesManager:setCurrentProfile(ann)
    else
        local current = ProfilesManager:getCurrentProfile()
        WriteInfo("current player " .. (current and current.name or "none") .. " at level " ..
            (current and current:getGameState():getState("level"):get(0) or "?"))
        WriteInfo("game's file kept aside: " .. tostring(readFile(storage .. "data.moved")))
    end
    Application:getPlatform():exit()
end
