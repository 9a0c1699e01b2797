-- The best score, kept in the current player's game state: the state "best"
-- under the tag "starfall", one value, written as text. ProfilesManager:save()
-- writes every player's file at once; the engine also saves at exit.

BestScore = {}

local STATE, TAG = "best", "starfall"

-- Every saved value belongs to a player: pick the last one, or make one.
function BestScore.choosePlayer()
    if ProfilesManager:getCurrentProfile() then return end
    local profiles = ProfilesManager:getProfiles()
    local profile = profiles:size() > 0 and profiles:get(0) or ProfilesManager:addProfile("Player")
    ProfilesManager:setCurrentProfile(profile)
    ProfilesManager:save()
end

function BestScore.get()
    local state = ProfilesManager:getCurrentProfile():getGameState()
    -- getState raises a Lua error for a state that does not exist: ask first.
    if not state:hasState(STATE, TAG) then return 0 end
    return tonumber(state:getState(STATE, TAG):get(0)) or 0
end

-- Keeps the score when it beats the best one; true when it did.
function BestScore.offer(score)
    if score <= BestScore.get() then return false end
    ProfilesManager:getCurrentProfile():getGameState():setState(STATE, tostring(score), TAG)
    ProfilesManager:save()
    WriteInfo("Starfall: new best " .. score)
    return true
end
