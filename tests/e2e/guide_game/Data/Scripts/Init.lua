-- Plays the guide's example game (docs/example-game) with a real pointer and
-- keys (xdotool on the runner's X server): run 1 starts a round with Enter,
-- clicks falling stars, pauses with Escape, resumes with the pointer, waits
-- for the results and goes back to the title; run 2 (a restart in the same
-- folder) finds the best score kept. The runner appends this file to the
-- game's Init.lua.

local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")
local X = dofile("Data/Scripts/XDriver.lua")
local check = X.check

local function screenNamed(name)
    return getGameRoot():getEntityNamed(name .. " screen")
end
local function textOf(screenName, entityName)
    local s = screenNamed(screenName)
    local e = s and s:getEntityNamed(entityName)
    return e and e:getText() or ""
end

-- Where the pointer has to go: the game places things in base-world
-- positions, which start where the title screen's root (at 0, 0) sits on
-- this window.
local function calibration()
    return X.join({X.focusStep()}, X.calibrationSteps(function()
        local root = screenNamed("title")
        X.offset = {x = root:getScrX(), y = root:getScrY()}
    end))
end

local function keyStep(key)
    return {send = function() X.send("xdotool key " .. key) end}
end

-- One try at the lowest star on the screen: the pointer moves onto it within
-- the frame that found it and clicks within the next (X.sendNow; the game
-- takes a press where its last frame saw the pointer), so however slowly a
-- loaded machine runs, the star falls for one frame between the look and the
-- press; aiming 15 below its middle leaves that frame room in the 64-pixel
-- star.
local function catchTry()
    local function now(command, what)
        local reply = X.sendNow(command .. " getmouselocation")
        if reply ~= "ok" then check(false, what .. ": " .. tostring(reply)) end
    end
    return {
        {wait = function()
            local play = screenNamed("play")
            if not play then return true end
            local lowest
            local children = play:getChilds()
            for i = 0, children:size() - 1 do
                local e = children:get(i)
                if e:getName():match("^star ") and e:getY() > 120 and e:getY() < 600 then
                    if not lowest or e:getY() > lowest:getY() then lowest = e end
                end
            end
            if not lowest then return false end
            local wx, wy = X.toWindow(lowest:getX(), lowest:getY() + 15)
            now(string.format("xdotool mousemove --window {window} %d %d", wx, wy), "move onto the star")
            return true
        end},
        {wait = function()
            now("xdotool click 1", "click on the star")
            return true
        end},
        {frames = 4},
    }
end

local function runOne()
    local steps = X.join(calibration(), {
        {after = function()
            check(textOf("title", "best") == Ui.text("STARFALL_BEST", 0), "best score starts at 0")
        end},
        keyStep("Return"),
        {wait = function() return screenNamed("play") ~= nil end},
    })
    -- One try per star while the first three fall: at least two must score.
    for _ = 1, 3 do steps = X.join(steps, catchTry()) end
    local heldY, star
    steps = X.join(steps, {
        {after = function()
            check(Screens.round and Screens.round.score >= 2,
                  "at least two stars caught: " .. tostring(Screens.round and Screens.round.score))
        end},
        keyStep("Escape"),
        {wait = function() return Screens.round and Screens.round.paused end, frames = 5, after = function()
            local play = screenNamed("play")
            local children = play:getChilds()
            for i = 0, children:size() - 1 do
                if children:get(i):getName():match("^star ") then star = children:get(i) end
            end
            heldY = star and star:getY()
        end},
        {frames = 20, after = function()
            check(star == nil or star:getY() == heldY, "stars hold still while paused")
        end},
    }, X.clickSteps(512, 390), {
        {wait = function() return Screens.round and not Screens.round.paused end},
        {wait = function() return screenNamed("results") ~= nil end, frames = 3, after = function()
            check(textOf("results", "best") == Ui.text("STARFALL_NEW_BEST"),
                  "results show the new best: " .. textOf("results", "final score"))
        end},
    }, X.clickSteps(512, 540), {
        {wait = function() return screenNamed("title") ~= nil end, frames = 3, after = function()
            check(textOf("title", "best") == Ui.text("STARFALL_BEST", BestScore.get()) and BestScore.get() >= 2,
                  "title shows the best score: " .. textOf("title", "best"))
            if not X.failed then WriteInfo("guide game run 1 passed") end
        end},
    }, X.clickSteps(512, 540))   -- Quit
    X.run(steps)
end

local function runTwo()
    X.run(X.join(calibration(), {
        {wait = function() return screenNamed("title") ~= nil end, after = function()
            local best = BestScore.get()
            check(best >= 2 and textOf("title", "best") == Ui.text("STARFALL_BEST", best),
                  "best score kept: " .. textOf("title", "best"))
        end},
        {after = function() X.finish("guide game run 2 passed") end},
    }))
end

local startGame = initGame
function initGame()
    WriteInfo("guide game: run " .. RUN)
    startGame()
    if RUN == 1 then runOne() else runTwo() end
end
