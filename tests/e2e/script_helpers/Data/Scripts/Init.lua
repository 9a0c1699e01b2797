StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The saved-file and image helpers: renderToFile, saveTextureToFile,
-- createEmptyTexture and deleteSavedFile, with the names they must refuse.

local F = dofile("Data/Scripts/Files.lua")
local readFile, writeFile, exists = F.read, F.write, F.exists

local function runChecks(sprite)
    local storage = Application:getPlatform():getStoragePath()

    local empty = createEmptyTexture(Vector2f(100.9, 50.2), "emptyTexture")
    WriteInfo(string.format("empty texture %dx%d", empty:getOriginalWidth(), empty:getOriginalHeight()))

    -- The same plain name: next to the executable for a texture, in the
    -- storage folder for a rendered object.
    saveTextureToFile(empty, "plain.png")
    WriteInfo("texture beside executable " .. tostring(exists("plain.png")))
    WriteInfo("texture not in storage " .. tostring(not exists(storage .. "plain.png")))
    -- The sprite is on screen and this runs from onUpdate: it is drawn
    -- into the picture and stays where it was.
    local before = sprite:getScrPosition()
    WriteInfo("render result " .. tostring(renderToFile(sprite, "plain.png", Vector2f(40.9, 20.5))))
    WriteInfo("render in storage " .. tostring(exists(storage .. "plain.png")))

    local picture = CreateSavedSpriteEntityInstant("plain.png")
    WriteInfo(string.format("render size %dx%d", picture:getWidth(), picture:getHeight()))
    local pixels = picture:getTexture():extractContent()
    for _, at in ipairs({ {20, 10}, {0, 0}, {39, 19} }) do
        local c = pixels:getPixel(at[1], at[2])
        WriteInfo(string.format("render pixel %d,%d = %d %d %d %d", at[1], at[2], c.r, c.g, c.b, c.a))
    end
    pixels:destroy()
    picture:destroy()
    local after = sprite:getScrPosition()
    WriteInfo("sprite back under its parent " .. tostring(sprite:getParent() ~= nil and
        sprite:getParent():getName() == "holder"))
    WriteInfo(string.format("sprite stays at %g,%g: %s", sprite:getPosition().x, sprite:getPosition().y,
        tostring(before.x == after.x and before.y == after.y)))
    WriteInfo("render refused " .. tostring(renderToFile(sprite, "../escaped.png", Vector2f(8, 8)) == false and
        not exists(storage .. "../escaped.png")))
    WriteInfo("empty size refused " .. tostring(renderToFile(sprite, "empty.png", Vector2f(0, 8)) == false))

    -- Links planted in the storage folder: one to the folder above it, one
    -- to a file there. No helper writes, deletes or copies through them (a
    -- link named as the file is replaced by the file).
    local outside = storage:match("^(.*/)[^/]+/$")
    writeFile(outside .. "victim.jpg", "victim")
    os.execute(string.format("ln -s '%s' '%sout' && ln -s '%svictim.jpg' '%svictim.jpg'", outside, storage,
        outside, storage))
    copySavedFileIntoMyDocumentsFolder("victim.jpg", "victim-copy.jpg")
    copySavedFileIntoMyDocumentsFolder("out/victim.jpg", "victim-copy.jpg")
    saveFramebufferToFile("out/shot.jpg")
    saveFramebufferToFile("victim.jpg")
    renderToFile(sprite, "out/render.png", Vector2f(8, 8))
    deleteSavedFile("out/victim.jpg")
    WriteInfo("links kept out " .. tostring(readFile(outside .. "victim.jpg") == "victim" and
        not exists(outside .. "shot.jpg") and not exists(outside .. "render.png") and
        not exists(os.getenv("HOME") .. "/Documents/victim-copy.jpg")))

    -- Names the system allows: 250 bytes, a colon second; a control
    -- character is refused, and shown escaped in its row.
    local long = string.rep("n", 246) .. ".jpg"
    saveFramebufferToFile(long)
    saveFramebufferToFile("a:colon.jpg")
    WriteInfo("long and colon names " .. tostring(exists(storage .. long) and exists(storage .. "a:colon.jpg")))
    saveFramebufferToFile("x\nFORGED ROW.jpg")
    saveTextureToFile(empty, "t\nFORGED ROW.png")

    writeFile(storage .. "doomed.txt", "x")
    deleteSavedFile("doomed.txt")
    WriteInfo("deleted " .. tostring(not exists(storage .. "doomed.txt")))
    WriteInfo("missing file no error " .. tostring(pcall(deleteSavedFile, "never-saved.txt")))
    -- Under a file where a folder would be no file can be: nothing to delete.
    writeFile(storage .. "in-the-way", "x")
    WriteInfo("file under a file no error " .. tostring(pcall(deleteSavedFile, "in-the-way/never-saved.txt")))
    writeFile(storage .. "../victim.txt", "keep")
    writeFile(storage .. "kept.txt", "keep")
    -- Leaving the folder, an absolute name, and a NUL byte that would cut
    -- the name short.
    local parent = storage:match("^(.*/)[^/]+/$")
    for _, name in ipairs({ "../victim.txt", parent .. "victim.txt", "kept.txt\0.bak" }) do
        deleteSavedFile(name)
    end
    WriteInfo("outside file kept " .. tostring(exists(storage .. "../victim.txt") and exists(storage .. "kept.txt")))
end

function initGame()
    local holder = CreateEntity()
    holder:setName("holder")
    local sprite = CreateSpriteEntity("")
    sprite:setSize(80, 40)
    sprite:setPosition(Vector2f(20, 10))
    sprite:setColor(1, 0, 0, 1)
    sprite:attachTo(holder)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 3 then
            runChecks(sprite)
            Application:getPlatform():exit()
        end
    end)
end
