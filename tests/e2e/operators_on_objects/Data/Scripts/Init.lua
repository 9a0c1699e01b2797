StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The commonest slip of a script, an engine object joined into a text, made
-- inside a handler with the object on the right: a pcall catches it, and
-- the game goes on to its orderly end.
function initGame()
    local frames = 0
    local entity = CreateEntity()
    entity:setName("walker")
    entity:attachTo(getGameRoot())
    entity.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 2 then
            local ok, err = pcall(function() return "name: " .. e end)
            WriteInfo("joined: " .. tostring(ok) .. ", " .. tostring(err))
            ok, err = pcall(function() return 1 < Vector2f(1, 2) end)
            WriteInfo("compared: " .. tostring(ok) .. ", " .. tostring(err))
            WriteInfo("name: " .. e:getName())
        elseif frames == 4 then
            WriteInfo("exit requested")
            Application:getPlatform():exit()
        end
    end)
end
