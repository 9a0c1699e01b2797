StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The desktop helpers against a stand-in gsettings (Data/fakebin is first on
-- the game's PATH): wallpaper from JPEG and PNG pictures, refused pictures,
-- screensavers that never run, and copies into the user's folders with the
-- names that must be refused.

local HOME = os.getenv("HOME")

local F = dofile("Data/Scripts/Files.lua")
local readFile, writeFile, exists = F.read, F.write, F.exists

local function le32(data, at)
    local a, b, c, d = data:byte(at + 1, at + 4)
    return a + b * 256 + c * 65536 + d * 16777216
end

-- A BMP file written by the engine: magic, and a size that matches its
-- 24-bit rows padded to four bytes.
local function checkBmp(label, path, expectedWidth)
    local data = readFile(path)
    if not data then
        WriteInfo(label .. " bmp missing")
        return
    end
    local w, h = le32(data, 18), le32(data, 22)
    local row = math.floor((w * 3 + 3) / 4) * 4
    WriteInfo(label .. " bmp ok " .. tostring(data:sub(1, 2) == "BM" and w > 0 and h > 0 and
        #data == 54 + row * h and (expectedWidth == nil or w == expectedWidth)))
end

local function lastGsettingsCall()
    local calls = readFile(HOME .. "/gsettings-calls.txt") or ""
    local last = ""
    for line in calls:gmatch("[^\n]+") do last = line end
    return last, select(2, calls:gsub("\n", ""))
end

local function runChecks()
    local storage = Application:getPlatform():getStoragePath()

    -- Pictures made by the engine itself: the frame as JPEG, an empty
    -- texture as PNG.
    local jpeg = readFile(storage .. "frame.jpg")
    writeFile("Data/Pictures/wide.jpg", jpeg)
    writeFile("Data/Pictures/narrow.jpg", jpeg)
    saveTextureToFile(createEmptyTexture(Vector2f(8.7, 4.2), "wallpaperTexture"), "Data/Pictures/small.png")

    -- 1920x1080 (aspect 1.78): the wide picture.
    WriteInfo("wallpaper jpeg " .. tostring(setSystemWallpaper("Data/Pictures/narrow.jpg", "Data/Pictures/wide.jpg")))
    checkBmp("wide", HOME .. "/Documents/wide.bmp")
    WriteInfo("narrow not written " .. tostring(not exists(HOME .. "/Documents/narrow.bmp")))
    local call = lastGsettingsCall()
    WriteInfo("gsettings call " .. call)
    WriteInfo("gsettings uri ok " .. tostring(call:find(
        "|picture-uri-dark|file://" .. HOME .. "/Documents/wide.bmp|", 1, true) ~= nil))

    WriteInfo("wallpaper png " .. tostring(setSystemWallpaper("Data/Pictures/small.png", "Data/Pictures/small.png")))
    checkBmp("small", HOME .. "/Documents/small.bmp", 8)

    local _, callsBefore = lastGsettingsCall()
    WriteInfo("wallpaper text " .. tostring(setSystemWallpaper("Data/Savers/notes.txt", "Data/Savers/notes.txt")))
    WriteInfo("wallpaper missing " .. tostring(setSystemWallpaper("Data/none.jpg", "Data/none.jpg")))
    local _, callsAfter = lastGsettingsCall()
    WriteInfo("no gsettings for refused pictures " .. tostring(callsBefore == callsAfter))

    -- Screensavers: neither the installer nor the saver file is run.
    setSystemScreensaver("Data/Savers/setup.exe")
    setSystemScreensaver("Data/Savers/Dream.EXE")

    -- Copies into the user's folders.
    copyResourceIntoMyPicturesFolder("Data/Pictures/wide.jpg", "copy.jpg")
    WriteInfo("picture copied " .. tostring(readFile(HOME .. "/Pictures/copy.jpg") == jpeg))
    copyResourceIntoMyPicturesFolder("Data/Pictures/small.png", "copy.jpg")
    WriteInfo("existing copy replaced " .. tostring(readFile(HOME .. "/Pictures/copy.jpg") == readFile("Data/Pictures/small.png")))
    copyResourceIntoMyDocumentsFolder("Data/Savers/notes.txt", "notes.txt")
    copyResourceIntoMyMusicFolder("Data/Savers/notes.txt", "track.txt")
    WriteInfo("resource copies " .. tostring(exists(HOME .. "/Documents/notes.txt") and exists(HOME .. "/Music/track.txt")))

    writeFile(storage .. "diary.txt", "saved text")
    copySavedFileIntoMyDocumentsFolder("diary.txt", "diary.txt")
    copySavedFileIntoMyMusicFolder("diary.txt", "diary-music.txt")
    copySavedFileIntoMyPicturesFolder("diary.txt", "diary-picture.txt")
    WriteInfo("saved copies " .. tostring(readFile(HOME .. "/Documents/diary.txt") == "saved text" and
        readFile(HOME .. "/Music/diary-music.txt") == "saved text" and
        readFile(HOME .. "/Pictures/diary-picture.txt") == "saved text"))

    -- A missing source changes nothing and leaves no file behind.
    copySavedFileIntoMyDocumentsFolder("nothing.txt", "diary.txt")
    WriteInfo("missing source kept old copy " .. tostring(readFile(HOME .. "/Documents/diary.txt") == "saved text"))

    -- Names that would leave their folder.
    for _, name in ipairs({ "../escape.txt", HOME .. "/absolute.txt", "nul\0.txt", "sub/../../up.txt", "" }) do
        copySavedFileIntoMyDocumentsFolder("diary.txt", name)
    end
    copyResourceIntoMyPicturesFolder("../../outside.txt", "outside.txt")
    copySavedFileIntoMyMusicFolder("../diary.txt", "fromParent.txt")
    WriteInfo("nothing escaped " .. tostring(not exists(HOME .. "/escape.txt") and not exists(HOME .. "/absolute.txt")
        and not exists(HOME .. "/up.txt") and not exists(HOME .. "/Pictures/outside.txt")
        and not exists(HOME .. "/Music/fromParent.txt")))
    WriteInfo("installer ran " .. tostring(exists(HOME .. "/installer-ran")))
end

function initGame()
    local quad = CreateSpriteEntity("")
    quad:setSize(6000, 6000)
    quad:setPosition(Vector2f(683, 384))
    quad:setColor(0, 0.5, 1, 1)

    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 3 then
            saveFramebufferToFile("frame.jpg")
        elseif frames == 4 then
            runChecks()
            Application:getPlatform():exit()
        end
    end)
end
