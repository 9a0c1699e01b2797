StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The runner takes the input focus away once this script says it is ready,
-- keeps it for 2.5 s and gives it back. After the focus is lost the game runs
-- on for one second of frame time, then stops updating until the focus comes
-- back. The pass in which the one-second countdown runs out pauses the audio
-- and is already idle, so the updates seen in between add up to one second
-- less that pass's frame time (at most 0.5 s).
local frames = 0
local gains = 0
local ready = false
local unfocused = false
local updatesUnfocused = 0
local timeUnfocused = 0
local resumedAt = nil

function appFocusLost()
    unfocused = true
    updatesUnfocused = 0
    timeUnfocused = 0
    WriteInfo("appFocusLost called")
end

function appFocusGain()
    gains = gains + 1
    WriteInfo("appFocusGain called")
    if unfocused then
        unfocused = false
        WriteInfo(string.format("resumed: %d updates, %.3f s of frame time while unfocused",
                                updatesUnfocused, timeUnfocused))
        if timeUnfocused >= 0.499 and timeUnfocused < 1.0 then
            WriteInfo("pause check: ran on for one second, then idled")
        else
            WriteInfo("pause check FAILED")
        end
        resumedAt = frames
    end
end

local function onUpdate(entity, dt)
    frames = frames + 1
    if unfocused then
        updatesUnfocused = updatesUnfocused + 1
        timeUnfocused = timeUnfocused + dt
    elseif not ready and gains > 0 and frames >= 3 then
        ready = true
        WriteInfo("ready for the focus steal")
    elseif resumedAt and frames == resumedAt + 1 then
        WriteInfo(string.format("first update after resume, dt %.3f", dt))
    elseif resumedAt and frames == resumedAt + 3 then
        WriteInfo("updates resumed, exiting")
        Application:getPlatform():exit()
    end
end

function initGame()
    local entity = CreateEntity()
    entity.onUpdate:add(onUpdate)
end
