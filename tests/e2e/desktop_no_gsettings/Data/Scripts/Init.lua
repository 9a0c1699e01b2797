StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A desktop without gsettings on a 1280x1024 screen (aspect 1.25): the 4:3
-- picture is still converted, and the call reports false.

local HOME = os.getenv("HOME")

local readFile = dofile("Data/Scripts/Files.lua").read

function initGame()
    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        frames = frames + 1
        if frames == 2 then
            saveFramebufferToFile("frame.jpg")
        elseif frames == 3 then
            local jpeg = readFile(Application:getPlatform():getStoragePath() .. "frame.jpg")
            for _, name in ipairs({ "Data/Pictures/four-three.jpg", "Data/Pictures/wide.jpg" }) do
                local f = assert(io.open(name, "wb"))
                f:write(jpeg)
                f:close()
            end
            local ok = setSystemWallpaper("Data/Pictures/four-three.jpg", "Data/Pictures/wide.jpg")
            WriteInfo("wallpaper " .. tostring(ok))
            local bmp = readFile(HOME .. "/Documents/four-three.bmp") or ""
            WriteInfo("four-three bmp " .. tostring(bmp:sub(1, 2) == "BM"))
            WriteInfo("wide bmp " .. tostring(readFile(HOME .. "/Documents/wide.bmp") ~= nil))
            Application:getPlatform():exit()
        end
    end)
end
