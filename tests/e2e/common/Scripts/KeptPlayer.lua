-- The player the exit cases save into as the game closes, and what their
-- second run finds of it: local Kept = dofile("Data/Scripts/KeptPlayer.lua").
local Kept = {}

-- First run: the player made and current; returns its game state.
function Kept.make()
    local profile = ProfilesManager:addProfile("Keeper")
    ProfilesManager:setCurrentProfile(profile)
    return profile:getGameState()
end

-- Second run: the player the first run made, or nil.
function Kept.profile()
    return ProfilesManager:getProfile("Keeper")
end

-- Second run: the first value the first run stored under `key`, or nil
-- after an Error row "lost <key>".
function Kept.value(key)
    local profile = Kept.profile()
    local state = profile and profile:getGameState()
    if state and state:hasState(key) then return state:getState(key):get(0) end
    WriteError("lost " .. key)
    return nil
end

return Kept
