StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- Draws a red quad over the whole window, steps a few frames, saves the
-- window through saveFramebufferToFile and reads the picture back through
-- the engine's JPEG decoder.
function initGame()
    local quad = CreateSpriteEntity("")
    quad:setSize(6000, 6000)
    quad:setPosition(Vector2f(683, 384))
    quad:setColor(1, 0, 0, 1)

    -- Responder notifications hand their handlers the entity as its own
    -- class: a sprite arrives as a SpriteEntity.
    quad.onClickBegin:add(function(e, focus)
        WriteInfo("click handler got a sprite " .. tostring(e ~= nil and e.setTextureRect ~= nil))
    end)
    quad.onClickBegin:notify(quad, nil)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 4 then
            saveFramebufferToFile("shot.png")
            saveFramebufferToFile("shot.jpg")
            saveFramebufferToFile("../outside.jpg")
        elseif frames == 5 then
            local file = io.open(Application:getPlatform():getStoragePath() .. "shot.png", "rb")
            local head = file and file:read(3) or ""
            if file then file:close() end
            WriteInfo("jpeg magic " .. tostring(head == "\255\216\255"))

            local picture = CreateSavedSpriteEntityInstant("shot.jpg")
            local w, h = picture:getWidth(), picture:getHeight()
            WriteInfo("picture size positive " .. tostring(w > 0 and h > 0))
            local pixels = picture:getTexture():extractContent()
            local c = pixels:getPixel(math.floor(w / 2), math.floor(h / 2))
            WriteInfo(string.format("centre pixel %d %d %d", c.r, c.g, c.b))
            WriteInfo("centre is red " .. tostring(c.r > 200 and c.g < 60 and c.b < 60))
            picture:destroy()
            Application:getPlatform():exit()
        end
    end)
end
