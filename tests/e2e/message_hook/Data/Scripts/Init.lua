StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Fullscreen without an audio device, and a script that shows messages
-- itself: the engine hands the text to displayMessage and opens no window
-- of its own.

function displayMessage(text)
    WriteInfo("script shows: " .. text)
end

function initGame()
    local frames = 0
    local ticker = CreateEntity()
    ticker.onUpdate:add(function()
        frames = frames + 1
        if frames == 3 then
            local e = findResponderAtScrPos(Vector2f(SCR_W / 2, SCR_H / 2))
            local shown = false
            while e do
                if e:getName() == "WindowEntity" then shown = true end
                e = e:getParent()
            end
            WriteInfo("engine window shown: " .. tostring(shown))
            Application:getPlatform():exit()
        end
    end)
end
