StringManager:loadStrings(STRINGS_FILE_PATH, false)

local function say(text) WriteInfo("CHECK " .. text) end

function initGame()
    local container = CreateCompositionContainer("Data/Scripts/Compositions/Intro.lua")
    local intro = container:getComposition("intro")
    local outro = container:getComposition("outro")
    say("intro " .. tostring(intro ~= nil) .. " outro " .. tostring(outro ~= nil) ..
        " makeBox " .. tostring(container:getComposition("makeBox") ~= nil))
    say("hidden until played " .. tostring(not outro:isVisible() or outro:getDuration() > 0))

    -- A fixed step: the clock set to 1 s of 2 places the box half way.
    intro:play()
    intro:stop()
    intro:rewind(1.0)
    local box = intro:getElementByName("box")
    say(string.format("box x at 1 s: %.1f", box:getX()))
    intro:rewind(2.0)
    say(string.format("box x at 2 s: %.1f", box:getX()))
    say(string.format("current time %.1f", intro:getCurrentTime()))

    -- Broken and missing scripts: rows, no crash.
    local ok = pcall(CreateCompositionContainer, "Data/Scripts/Compositions/Broken.lua")
    say("broken script refused " .. tostring(not ok))
    local empty = CreateCompositionContainer("Data/Scripts/Compositions/None.lua")
    say("missing script empty " .. tostring(empty:getComposition("intro") == nil))

    -- A path that leaves the content folder runs nothing, like any resource.
    local outside = CreateCompositionContainer("Data/Scripts/../Scripts/Compositions/Intro.lua")
    say("outside path empty " .. tostring(outside:getComposition("intro") == nil))

    -- A failing builder takes the sequences already built with it.
    local partialOk = pcall(CreateCompositionContainer, "Data/Scripts/Compositions/Partial.lua")
    say("partial refused " .. tostring(not partialOk))

    -- A destroyed element is not reached through the sequence any more.
    box:destroy()

    -- Play by name at four times the speed: two seconds pass in half a second.
    intro:setSpeed(4)
    intro:rewind(false)
    intro:play()
    intro.onFinish:add(function(e)
        say("intro finished")
        say("element gone " .. tostring(intro:getElementByName("box") == nil))
        say("partial sequence gone " .. tostring(not pcall(function() return partialBuilt:getName() end)))
        Application:getPlatform():exit()
    end)
end
