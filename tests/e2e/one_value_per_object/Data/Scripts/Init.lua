StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- One engine object, one Lua value, on the paths a game takes: the players
-- as the profiles manager loads them at start-up (the first run saves one,
-- the second meets it), the audio manager's global and getter, the window,
-- the renderer and an XML document's elements. Each pair of calls gives the
-- same value, with the field set through the first and the entry of a
-- weak-keyed table keyed by it.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")

local function same(label, first, second)
    local a = first()
    a.mark = label
    local keys = setmetatable({}, {__mode = "k"})
    keys[a] = true
    local b = second()
    WriteInfo(label .. ": " .. tostring(rawequal(a, b)) .. " " .. tostring(b.mark == label) .. " " ..
              tostring(keys[b] == true))
end

function initGame()
    local pm = ProfilesManager
    if RUN == 1 then
        pm:setCurrentProfile(pm:addProfile("Keeper"))
        WriteInfo("first run saved: " .. tostring(pm:save()))
        Application:getPlatform():exit()
        return
    end
    local function current() return pm:getCurrentProfile() end
    local function listed() return pm:getProfiles():get(0) end
    same("list entry, then current player", listed, current)
    same("current player twice", current, current)
    same("player's game state twice", function() return current():getGameState() end,
         function() return listed().gameState end)
    local players = {}
    players[current()] = "Keeper's score"
    WriteInfo("players[current player]: " .. tostring(players[current()]))
    same("global audio manager, then getter", function() return AudioManager end,
         function() return Application:getAudioManager() end)
    local function window() return Application:getPlatform():getWindow() end
    same("window twice", window, window)
    local function renderer() return Application:getPlatform():getRenderSystem() end
    same("render system twice", renderer, renderer)
    local level = XMLDocument("None")
    WriteInfo("level loaded: " .. tostring(level:Load("Data/level.xml")))
    same("root element twice", function() return level:GetRootElement() end,
         function() return level:GetRootElement() end)
    same("child element from two lists", function() return level:GetRootElement():GetElements():get(0) end,
         function() return level:GetRootElement():GetElements():get(0) end)
    Application:getPlatform():exit()
end
