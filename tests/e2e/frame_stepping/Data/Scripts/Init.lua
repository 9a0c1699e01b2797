StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Steps five frames through an entity's onUpdate, then ends the game. Every
-- frame time lies in [0.0001, 0.5] s; the first one is the full 0.5 s.
function initGame()
    local frames = 0
    local entity = CreateEntity()
    entity.onUpdate:add(function(e, dt)
        frames = frames + 1
        WriteInfo(string.format("frame %d dt %s", frames,
                                (dt >= 0.0001 and dt <= 0.5) and "in range" or tostring(dt)))
        if frames == 5 then
            WriteInfo("exit requested")
            Application:getPlatform():exit()
        end
    end)
end
