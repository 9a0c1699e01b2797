StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The saved-file and image helpers: renderToFile, saveTextureToFile,
-- createEmptyTexture and deleteSavedFile, with the names they must refuse.

local function exists(path)
    local f = io.open(path, "rb")
    if f then f:close() end
    return f ~= nil
end

local function writeFile(path, data)
    local f = assert(io.open(path, "wb"))
    f:write(data)
    f:close()
end

local function runChecks(sprite)
    local storage = Application:getPlatform():getStoragePath()

    local empty = createEmptyTexture(Vector2f(100.9, 50.2), "emptyTexture")
    WriteInfo(string.format("empty texture %dx%d", empty:getOriginalWidth(), empty:getOriginalHeight()))

    -- The same plain name: next to the executable for a texture, in the
    -- storage folder for a rendered object.
    saveTextureToFile(empty, "plain.png")
    WriteInfo("texture beside executable " .. tostring(exists("plain.png")))
    WriteInfo("texture not in storage " .. tostring(not exists(storage .. "plain.png")))
    renderToFile(sprite, "plain.png", Vector2f(40.9, 20.5))
    WriteInfo("render in storage " .. tostring(exists(storage .. "plain.png")))

    local picture = CreateSavedSpriteEntityInstant("plain.png")
    WriteInfo(string.format("render size %dx%d", picture:getWidth(), picture:getHeight()))
    picture:destroy()
    WriteInfo("sprite back under its parent " .. tostring(sprite:getParent() ~= nil and
        sprite:getParent():getName() == "holder"))
    renderToFile(sprite, "../escaped.png", Vector2f(8, 8))
    WriteInfo("render refused " .. tostring(not exists(storage .. "../escaped.png")))

    writeFile(storage .. "doomed.txt", "x")
    deleteSavedFile("doomed.txt")
    WriteInfo("deleted " .. tostring(not exists(storage .. "doomed.txt")))
    WriteInfo("missing file no error " .. tostring(pcall(deleteSavedFile, "never-saved.txt")))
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
