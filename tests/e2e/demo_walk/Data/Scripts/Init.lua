-- Walks through the bundled demo with a real pointer and keys (xdotool on
-- the runner's X server), checking each screen by its log rows, its
-- entities and a few window pixels. Run 1 changes options and players;
-- run 2 (a restart in the same folder) checks they were kept; run 3 starts
-- with a player's file damaged (see Constants.lua) and checks the players
-- screen reports it.
-- The runner appends this file to the demo's own Init.lua.

local RUN = tonumber(os.getenv("QELT_E2E_RUN") or "1")
local X = dofile("Data/Scripts/XDriver.lua")
local check, send, moveTo, moveToScreen, pixelAt, rgb, clickSteps =
    X.check, X.send, X.moveTo, X.moveToScreen, X.pixelAt, X.rgb, X.clickSteps

local function near(a, b) return math.abs(a - b) < 0.03 end

local function screenIs(name)
    return function() return currentScreenName() == name end
end

local function screenRoot(name)
    return getGameRoot():getEntityNamed(name .. " screen")
end

-- The players the walk makes: typed into the name field when the engine
-- has text fields, else the numbered players the screen's Create makes.
local TYPED = createTextFieldEntity ~= nil
local FIRST_NEW = WALK_FIRST_NEW   -- set in this case's Constants.lua
local SECOND_NEW = TYPED and "zed" or "Player 3"   -- on the on-screen keyboard

local function currentName()
    local profile = ProfilesManager:getCurrentProfile()
    return profile and profile.name or "none"
end

local function playerNames()
    local names, profiles = {}, ProfilesManager:getProfiles()
    for i = 0, profiles:size() - 1 do names[#names + 1] = profiles:get(i).name end
    table.sort(names)
    return table.concat(names, ",")
end

-- Knob of a slider at value v: x along the 300-pixel bar.
local function sliderX(layout, v) return layout[1] - 150 + 300 * v end

-- Measures how window pixels map to the world (positions here are
-- base-world ones: X.offset is where the current screen sits). Made anew
-- for each use, since steps keep their progress.
local function calibration()
    return X.join({X.focusStep()}, X.calibrationSteps(function()
        local probe = screenRoot(currentScreenName())
        X.offset = {x = probe:getScrX(), y = probe:getScrY()}
    end))
end

local lanternPoint, lanternBefore, videoBefore

local function findLantern()
    -- The lowest point of the stalk the pointer hits: it sways least.
    local best
    for y = 700, 150, -6 do
        for x = 560, 1000, 6 do
            local sx, sy = x + X.offset.x, y + X.offset.y
            local hit = findResponderAtScrPos(Vector2f(sx, sy))
            if hit and hit:getName() == "lantern" then
                best = {x = x, y = y - 12}
                break
            end
        end
        if best then break end
    end
    return best
end

-- The centre of an on-screen key, found by its entity name, in screen
-- positions.
local function keyCentre(label)
    local key = getGameRoot():getEntityNamed("button_" .. label)
    local face = key:getEntityNamed("upStateSprite")
    return key:getScrX() + face:getWidth() / 2, key:getScrY() + face:getHeight() / 2
end

-- Steps that make a player with the name field: typed on the keyboard and
-- created with the Create button, or keyed on the on-screen keyboard and
-- created with its Enter key. Without text fields, Create alone.
local function createPlayerSteps(name, onScreenKeyboard)
    local P = PROFILES_LAYOUT
    local list = {}
    local function add(steps) for _, s in ipairs(steps) do list[#list + 1] = s end end
    if TYPED and onScreenKeyboard then
        add(clickSteps(P.keyboard[1], P.keyboard[2]))
        list[#list + 1] = {wait = function() return getBuiltInKeyboard():isActive() end, frames = 30}
        -- Near the frame's bottom left corner: the field's rectangle is its frame.
        add(clickSteps(P.field[1] - 140, P.field[2] + 20))
        for letter in (name .. "\n"):gmatch(".") do
            local label = letter == "\n" and "enter" or letter
            list[#list + 1] = {send = function() moveToScreen(keyCentre(label)) end}
            list[#list + 1] = {send = function() send("xdotool click 1") end}
        end
        list[#list + 1] = {wait = function() return not getBuiltInKeyboard():isActive() end}
    elseif TYPED then
        add(clickSteps(P.field[1] + 140, P.field[2] + 20))
        list[#list + 1] = {send = function() send("xdotool type --delay 30 " .. name) end}
        add(clickSteps(P.create[1], P.create[2]))
    else
        add(clickSteps(P.create[1], P.create[2]))
    end
    list[#list + 1] = {wait = function() return currentName() == name end, after = function()
        check(screenRoot("profiles"):getEntityNamed("player " .. name) ~= nil,
              "player made and listed: " .. name)
    end}
    return list
end

-- The players screen: make two players, pick the first one back, delete
-- the current one.
local function profileSteps()
    local T, P = TITLE_BUTTONS, PROFILES_LAYOUT
    local list = clickSteps(T.profiles[1], T.profiles[2])
    list[#list + 1] = {wait = screenIs("profiles"), after = function()
        local status = screenRoot("profiles"):getEntityNamed("load result"):getText()
        check(status == StringManager:getString("DEMO_PROFILES_OK"), "load result shown: " .. status)
    end}
    for _, s in ipairs(createPlayerSteps(FIRST_NEW, false)) do list[#list + 1] = s end
    for _, s in ipairs(createPlayerSteps(SECOND_NEW, true)) do list[#list + 1] = s end
    local target
    list[#list + 1] = {after = function()
        target = screenRoot("profiles"):getEntityNamed("player Player")
        check(target ~= nil, "first player listed")
    end}
    list[#list + 1] = {send = function() moveTo(target:getX(), target:getY()) end}
    list[#list + 1] = {send = function() send("xdotool click 1") end}
    list[#list + 1] = {wait = function() return currentName() == "Player" end, after = function()
        WriteInfo("first player selected again")
    end}
    -- Delete takes the current player: make the second one current first.
    list[#list + 1] = {after = function()
        target = screenRoot("profiles"):getEntityNamed("player " .. SECOND_NEW)
    end}
    list[#list + 1] = {send = function() moveTo(target:getX(), target:getY()) end}
    list[#list + 1] = {send = function() send("xdotool click 1") end}
    list[#list + 1] = {wait = function() return currentName() == SECOND_NEW end}
    for _, s in ipairs(clickSteps(P.delete[1], P.delete[2])) do list[#list + 1] = s end
    list[#list + 1] = {wait = function() return currentName() ~= SECOND_NEW end, after = function()
        check(playerNames() == "Player," .. FIRST_NEW or playerNames() == FIRST_NEW .. ",Player",
              "player deleted: " .. playerNames())
    end}
    list[#list + 1] = {after = function()
        target = screenRoot("profiles"):getEntityNamed("player Player")
    end}
    list[#list + 1] = {send = function() moveTo(target:getX(), target:getY()) end}
    list[#list + 1] = {send = function() send("xdotool click 1") end}
    list[#list + 1] = {wait = function() return currentName() == "Player" end}
    for _, s in ipairs(clickSteps(P.back[1], P.back[2])) do list[#list + 1] = s end
    return list
end

-- The console on the grave key: the demo's own command shows a screen.
local function consoleSteps()
    if not Console then
        WriteInfo("console: not part of this build")
        return {}
    end
    local S = SHOWCASE_LAYOUT
    local list = {
        {send = function() send("xdotool key grave") end},
        {wait = function() return Console:isVisible() end, after = function() WriteInfo("console opened") end},
        {send = function() send("xdotool type --delay 30 screen") end},
        {send = function() send("xdotool key space") end},
        {send = function() send("xdotool type --delay 30 showcase") end},
        {send = function() send("xdotool key Return") end},
        {wait = screenIs("showcase"), after = function() WriteInfo("console command ran") end},
        {send = function() send("xdotool key grave") end},
        {wait = function() return not Console:isVisible() end, after = function() WriteInfo("console closed") end},
    }
    for _, s in ipairs(clickSteps(S.back[1], S.back[2])) do list[#list + 1] = s end
    return list
end

local function run1()
    local O, S, T = OPTIONS_LAYOUT, SHOWCASE_LAYOUT, TITLE_BUTTONS
    local list = {
        {wait = screenIs("title")},
    }
    for _, s in ipairs(calibration()) do list[#list + 1] = s end
    local more = {
        -- The title: buttons drawn in their blue, the current player named.
        {send = function() pixelAt(T.options[1] - 80, T.options[2] - 14) end, after = function()
            local r, g, b = rgb(X.reply)
            check(b > r + 40, "title button drawn: " .. X.reply)
            check(screenRoot("title"):getEntityNamed("player line"):getText() == "Player: Player",
                  "player line")
            check(getGameRoot():getEntityNamed("title music"):isPlaying(), "music playing")
            WriteInfo("title checked")
        end},
    }
    for _, s in ipairs(more) do list[#list + 1] = s end
    for _, s in ipairs(clickSteps(T.options[1], T.options[2])) do list[#list + 1] = s end
    more = {
        {wait = screenIs("options")},
        -- The music slider: a press puts the knob under the pointer.
        {send = function() pixelAt(sliderX(O.music, 0.25), O.music[2] - 12) end, after = function()
            local r, g, b = rgb(X.reply)
            check(not (r > 180 and b < 140), "no knob at a quarter yet: " .. X.reply)
        end},
        {send = function() moveTo(sliderX(O.music, 0.25), O.music[2]) end},
        {send = function() send("xdotool click 1") end},
        {send = function() pixelAt(sliderX(O.music, 0.25), O.music[2] - 12) end, after = function()
            local r, g, b = rgb(X.reply)
            local prefs = ProfilesManager:getCurrentProfile():getPreferences()
            check(r > 180 and b < 140 and near(prefs:getMusicVolume(), 0.25),
                  "music slider set " .. prefs:getMusicVolume() .. " " .. X.reply)
        end},
        {send = function() moveTo(sliderX(O.voice, 0.6), O.voice[2]) end},
        {send = function() send("xdotool click 1") end},
        {after = function()
            local prefs = ProfilesManager:getCurrentProfile():getPreferences()
            check(near(prefs:getVoiceVolume(), 0.6), "voice slider set " .. prefs:getVoiceVolume())
        end},
        {send = function() pixelAt(O.cursor[1] + 3, O.cursor[2]) end, after = function()
            local r, g, b = rgb(X.reply)
            check(g > r + 60, "custom cursor box ticked: " .. X.reply)
        end},
        {send = function() moveTo(O.cursor[1], O.cursor[2] + 6) end},
        {send = function() send("xdotool click 1") end},
        {send = function() pixelAt(O.cursor[1] + 3, O.cursor[2]) end, after = function()
            local r, g, b = rgb(X.reply)
            local prefs = ProfilesManager:getCurrentProfile():getPreferences()
            check(not prefs:isShowCustomCursor() and GetCursorEntity():isVisibleSystemCursor()
                  and not (g > r + 60), "custom cursor off " .. X.reply)
        end},
    }
    for _, s in ipairs(more) do list[#list + 1] = s end
    -- Wide screen and full screen, each off and on again: the window
    -- changes at once, so the pointer's mapping is measured again after
    -- each change.
    local window = Application:getPlatform():getWindow()
    local modes = {
        {box = O.widescreen, name = "wide screen", get = function() return window:isWidescreen() end,
         pref = function(p) return p:isWidescreen() end},
        {box = O.fullscreen, name = "full screen", get = function() return window:isFullscreen() end,
         pref = function(p) return p:isFullScreen() end},
    }
    for _, mode in ipairs(modes) do
        local before
        list[#list + 1] = {after = function() before = mode.get() end}
        for _, s in ipairs(clickSteps(mode.box[1], mode.box[2])) do list[#list + 1] = s end
        list[#list + 1] = {frames = 20, after = function()
            local prefs = ProfilesManager:getCurrentProfile():getPreferences()
            check(mode.get() ~= before and mode.pref(prefs) ~= before,
                  mode.name .. " switched to " .. tostring(mode.get()))
        end}
        for _, s in ipairs(calibration()) do list[#list + 1] = s end
        for _, s in ipairs(clickSteps(mode.box[1], mode.box[2])) do list[#list + 1] = s end
        list[#list + 1] = {frames = 20, after = function()
            check(mode.get() == before, mode.name .. " back to " .. tostring(mode.get()))
        end}
        for _, s in ipairs(calibration()) do list[#list + 1] = s end
    end
    for _, s in ipairs(clickSteps(O.back[1], O.back[2])) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("title")}
    for _, s in ipairs(clickSteps(T.showcase[1], T.showcase[2])) do list[#list + 1] = s end
    more = {
        {wait = screenIs("showcase"), frames = 40},
        -- The video moves: one point changes between two looks.
        {send = function() pixelAt(S.video[1], S.video[2]) end, after = function() videoBefore = X.reply end},
        {frames = 20},
        {send = function() pixelAt(S.video[1], S.video[2]) end, after = function()
            check(X.reply ~= videoBefore, "video plays: " .. videoBefore .. " then " .. X.reply)
        end},
        {after = function()
            local screen = screenRoot("showcase")
            local sounds = 0
            for _, name in ipairs({"Chime", "Back"}) do
                if screen:getEntityNamed("button " .. name .. " SFXTrackOnPress") then sounds = sounds + 1 end
            end
            check(sounds == 2, "buttons carry their press sound: " .. sounds)
            lanternPoint = findLantern()
            check(lanternPoint ~= nil, "lantern found under the pointer's hit test")
        end},
        {send = function() moveTo(lanternPoint.x, lanternPoint.y) end},
        {send = function() pixelAt(lanternPoint.x, lanternPoint.y - 4) end, after = function()
            lanternBefore = X.reply
            local r, g, b = rgb(X.reply)
            check(r > b + 40, "lantern lit orange: " .. X.reply)
        end},
        {send = function() send("xdotool click 1") end},
        {send = function() pixelAt(lanternPoint.x, lanternPoint.y - 4) end, after = function()
            local r, g, b = rgb(X.reply)
            check(b > r, "lantern changed colour: " .. lanternBefore .. " then " .. X.reply)
        end},
    }
    for _, s in ipairs(more) do list[#list + 1] = s end
    for _, s in ipairs(clickSteps(S.chime[1], S.chime[2])) do list[#list + 1] = s end
    for _, s in ipairs(clickSteps(S.back[1], S.back[2])) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("title")}
    for _, s in ipairs(profileSteps()) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("title")}
    for _, s in ipairs(consoleSteps()) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("title"), after = function()
        if not X.failed then WriteInfo("walk run 1 passed") end
    end}
    for _, s in ipairs(clickSteps(T.quit[1], T.quit[2])) do list[#list + 1] = s end
    return list
end

local function run2()
    local O, T = OPTIONS_LAYOUT, TITLE_BUTTONS
    local list = {
        {wait = screenIs("title"), after = function()
            local prefs = ProfilesManager:getCurrentProfile():getPreferences()
            check(near(prefs:getMusicVolume(), 0.25) and near(prefs:getVoiceVolume(), 0.6)
                  and not prefs:isShowCustomCursor() and GetCursorEntity():isVisibleSystemCursor(),
                  "preferences kept")
            local names = playerNames()
            check(currentName() == "Player" and
                  (names == "Player," .. FIRST_NEW or names == FIRST_NEW .. ",Player"),
                  "players kept: " .. names .. " current " .. currentName())
        end},
    }
    for _, s in ipairs(calibration()) do list[#list + 1] = s end
    for _, s in ipairs(clickSteps(T.options[1], T.options[2])) do list[#list + 1] = s end
    local more = {
        {wait = screenIs("options")},
        {send = function() pixelAt(sliderX(O.music, 0.25), O.music[2] - 12) end, after = function()
            local r, g, b = rgb(X.reply)
            local screen = screenRoot("options")
            local music = screen:getEntityNamed("music volume")
            local cursorBox = screen:getEntityNamed("custom cursor")
            check(r > 180 and b < 140 and near(music:getValue(), 0.25) and not cursorBox:isChecked(),
                  "options screen shows the kept values " .. X.reply)
        end},
    }
    for _, s in ipairs(more) do list[#list + 1] = s end
    for _, s in ipairs(clickSteps(O.back[1], O.back[2])) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("title"), after = function()
        if not X.failed then WriteInfo("walk run 2 passed") end
    end}
    for _, s in ipairs(clickSteps(T.quit[1], T.quit[2])) do list[#list + 1] = s end
    return list
end

-- The restart after the damage: the players screen says which file was set
-- aside, and that player is gone.
local function run3()
    local T = TITLE_BUTTONS
    local list = {{wait = screenIs("title")}}
    for _, s in ipairs(calibration()) do list[#list + 1] = s end
    for _, s in ipairs(clickSteps(T.profiles[1], T.profiles[2])) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("profiles"), after = function()
        local status = screenRoot("profiles"):getEntityNamed("load result"):getText()
        check(status == DemoUI.text("DEMO_PROFILE_CORRUPTED", FIRST_NEW), "damage shown: " .. status)
        check(playerNames() == "Player" and screenRoot("profiles"):getEntityNamed("player " .. FIRST_NEW) == nil,
              "damaged player left out: " .. playerNames())
        if not X.failed then WriteInfo("walk run 3 passed") end
    end}
    for _, s in ipairs(clickSteps(PROFILES_LAYOUT.back[1], PROFILES_LAYOUT.back[2])) do list[#list + 1] = s end
    list[#list + 1] = {wait = screenIs("title")}
    for _, s in ipairs(clickSteps(T.quit[1], T.quit[2])) do list[#list + 1] = s end
    return list
end

local demoInit = initGame
function initGame()
    WriteInfo("walk: run " .. RUN)
    demoInit()
    X.run(({run1, run2, run3})[RUN]()):setName("walk ticker")
end
