-- Starfall's screens. One screen shows at a time: its entities hang under a
-- root attached to the game root, and a window layer of its own takes the
-- keys (the focused layer's top window hears them; a modal window, while
-- one is open, hears them first). Showing another screen destroys both.

Screens = {}

local ROUND_SECONDS = 12
local STAR_SIZE, STAR_SPEED = 64, 60   -- pixels, pixels per second

local root, keys

-- Shows the screen `name` (a function of Screens below). destroy() takes
-- effect at the end of the frame, so the old screen's handlers may still
-- run during this one.
function Screens.show(name)
    if root then root:destroy() end
    if keys then keys:destroy() end
    Screens.round = nil   -- the running round's data, only on the play screen
    root = CreateRenderedObject()
    root:setName(name .. " screen")
    root:attachTo(getGameRoot())
    keys = CreateWindowLayerEntity()
    keys:setName(name .. " keys")
    Screens[name](root, keys:createWindow())
    WriteInfo("Starfall: screen " .. name)
end

function Screens.title(screen, window)
    local W, H = 1024, 768
    Ui.label(screen, StringManager:getString("TITLE_SE"), W / 2, 200, 64)
    Ui.label(screen, Ui.text("STARFALL_HINT"), W / 2, 290, 24)
    Ui.label(screen, Ui.text("STARFALL_BEST", BestScore.get()), W / 2, 350, 32):setName("best")
    Ui.button(screen, Ui.text("STARFALL_PLAY"), W / 2, 460, function() Screens.show("play") end)
    Ui.button(screen, Ui.text("STARFALL_QUIT"), W / 2, 540, function() Application:getPlatform():exit() end)
    -- Enter plays, Escape quits: hotkeys fire on the first press only.
    window:getHotkeySignal(QELTK_ENTER):add(function() Screens.show("play") end)
    window:getHotkeySignal(QELTK_ESCAPE):add(function() Application:getPlatform():exit() end)
end

-- A star falls from the top at a spot that changes from star to star; a
-- click on it scores.
local function dropStar(screen, round)
    round.dropped = round.dropped + 1
    local star = Ui.quad(1, 0.85, 0.2, STAR_SIZE, STAR_SIZE)
    star:setName("star " .. round.dropped)
    star:attachTo(screen)
    star:setPosition(Vector2f(120 + (round.dropped * 337) % 780, -STAR_SIZE))
    star.onClickBegin:add(function(s)
        round.score = round.score + 1
        round.scoreText:setText(Ui.text("STARFALL_SCORE", round.score))
        round.sound:play()
        WriteInfo("Starfall: caught " .. round.score)
        s:destroy()
    end)
    star.onUpdate:add(function(s, dt)
        if round.paused then return end
        s:setY(s:getY() + STAR_SPEED * dt)
        if s:getY() > 768 + STAR_SIZE then s:destroy() end
    end)
end

function Screens.play(screen, window)
    -- Handlers keep this round's table: once another screen shows, the
    -- global one is gone while this screen's handlers may still run.
    local round = {score = 0, left = ROUND_SECONDS, dropped = 0, nextDrop = 0, paused = false}
    round.scoreText = Ui.label(screen, Ui.text("STARFALL_SCORE", 0), 120, 30, 28)
    round.scoreText:setName("score")
    round.timeText = Ui.label(screen, Ui.text("STARFALL_TIME", ROUND_SECONDS), 900, 30, 28)
    -- A sound effect belongs to the screen: it goes when the screen goes.
    round.sound = CreateSFXTrack("Data/Sounds/catch.wav")
    round.sound:attachTo(screen)
    Screens.round = round
    window:getHotkeySignal(QELTK_ESCAPE):add(function() Screens.pause() end)

    local clock = CreateEntity()
    clock:attachTo(screen)
    clock.onUpdate:add(function(e, dt)
        if round.paused then return end
        -- The first frame's time step is 0.5 s: keep the clock's steps short.
        dt = math.min(dt, 0.1)
        round.left = round.left - dt
        round.timeText:setText(Ui.text("STARFALL_TIME", math.ceil(math.max(round.left, 0))))
        round.nextDrop = round.nextDrop - dt
        if round.nextDrop <= 0 then
            dropStar(screen, round)
            round.nextDrop = 1.5
        end
        if round.left <= 0 then
            local score = round.score
            Screens.show("results")
            Screens.showScore(score)
        end
    end)
end

-- A modal window over the round: it takes every click and key until it
-- closes, so the stars below cannot be clicked while it is open.
function Screens.pause()
    local round = Screens.round
    if not round or round.paused then return end
    round.paused = true
    local pause = CreateModalWindow()
    pause:setName("pause window")
    local panel = Ui.quad(0, 0, 0, 420, 260)
    panel:setOpacity(0.8)
    panel:attachTo(pause)
    panel:setPosition(Vector2f(512, 384))
    Ui.label(pause, Ui.text("STARFALL_PAUSED"), 512, 310, 40)
    local function resume()
        pause:destroy()
        round.paused = false
        WriteInfo("Starfall: resumed")
    end
    Ui.button(pause, Ui.text("STARFALL_RESUME"), 512, 390, resume)
    Ui.button(pause, Ui.text("STARFALL_TO_TITLE"), 512, 460, function()
        pause:destroy()
        Screens.show("title")
    end)
    pause:getHotkeySignal(QELTK_ESCAPE):add(resume)
    WriteInfo("Starfall: paused")
end

function Screens.results(screen, window)
    local again = function() Screens.show("play") end
    Ui.button(screen, Ui.text("STARFALL_AGAIN"), 512, 460, again)
    Ui.button(screen, Ui.text("STARFALL_TO_TITLE"), 512, 540, function() Screens.show("title") end)
    window:getHotkeySignal(QELTK_ENTER):add(again)
end

-- The round's score on the results screen, kept when it is a new best.
function Screens.showScore(score)
    Ui.label(root, Ui.text("STARFALL_SCORE", score), 512, 250, 48):setName("final score")
    local text = BestScore.offer(score) and Ui.text("STARFALL_NEW_BEST") or Ui.text("STARFALL_BEST", BestScore.get())
    Ui.label(root, text, 512, 330, 32):setName("best")
    WriteInfo("Starfall: round over, score " .. score)
end
