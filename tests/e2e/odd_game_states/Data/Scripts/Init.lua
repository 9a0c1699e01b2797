StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Game states holding every kind of odd byte (NUL, the other control
-- characters, bytes that are no UTF-8) in values, state names and tag
-- names, stored by three players in the first run; the second run starts
-- the game again and finds every player with every value as it was.
local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")

local PLAYERS = {"Ann", "Bob", "Cid"}
local ODD = {
    "nul\0inside", "\0", "\0\0lead", "trail\0",
    "\1\2\3\27\31\127", "bell\a back\b tab\t lf\n vt\v ff\f cr\r",
    "\255\254\128", "lone lead \195", "cut \226\130", "\239\187\191bom",
    "quote \" amp & lt < gt >", "&amp; &#0; &#x41;", "",
}

-- Every player gets all odd values, a few ways in: addState, setState, a
-- record's addValue, odd state names and an odd tag.
local function store(state, player)
    for i, value in ipairs(ODD) do
        state:addState("list", value)
        state:setState("single" .. i, value)
        state:addState("name\0" .. i .. "\1\255", player .. value, "Tag\0\127\200")
    end
    state:getState("list"):addValue("added\0by record")
end

local function expected(player)
    local list = {}
    for _, value in ipairs(ODD) do list[#list + 1] = value end
    list[#list + 1] = "added\0by record"
    return list
end

local function check(state, player)
    local problems = {}
    local record = state:getState("list")
    local want = expected(player)
    if record:getSize() ~= #want then
        problems[#problems + 1] = "list size " .. record:getSize()
    else
        for i, value in ipairs(want) do
            if record:get(i - 1) ~= value then problems[#problems + 1] = "list value " .. i end
        end
    end
    for i, value in ipairs(ODD) do
        if state:getState("single" .. i):get(0) ~= value then problems[#problems + 1] = "single " .. i end
        local odd = state:getState("name\0" .. i .. "\1\255", "Tag\0\127\200")
        if odd:getSize() ~= 1 or odd:get(0) ~= player .. value then problems[#problems + 1] = "odd name " .. i end
    end
    return problems
end

function initGame()
    WriteInfo("odd states: run " .. RUN)
    if RUN == 1 then
        for _, name in ipairs(PLAYERS) do
            local profile = ProfilesManager:addProfile(name)
            store(profile:getGameState(), name)
        end
        ProfilesManager:setCurrentProfile(ProfilesManager:getProfile("Bob"))
        WriteInfo("players saved " .. tostring(ProfilesManager:save()))
    else
        WriteInfo("load result '" .. ProfilesManager:getLastProfilesLoadResult() .. "'")
        local found = 0
        for _, name in ipairs(PLAYERS) do
            local profile = ProfilesManager:getProfile(name)
            if profile then
                found = found + 1
                local ok, problems = pcall(check, profile:getGameState(), name)
                if not ok then
                    WriteError("player " .. name .. ": " .. tostring(problems))
                elseif #problems > 0 then
                    WriteError("player " .. name .. ": " .. table.concat(problems, ", "))
                else
                    WriteInfo("player " .. name .. " kept every value")
                end
            else
                WriteError("player " .. name .. " is missing")
            end
        end
        WriteInfo("players found " .. found .. " of " .. #PLAYERS)
        WriteInfo("current player " .. ProfilesManager:getCurrentProfile().name)
    end
    Application:getPlatform():exit()
end
