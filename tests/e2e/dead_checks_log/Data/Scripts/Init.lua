StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game asks its twenty enemies every frame, under pcall, long after they
-- were destroyed: 600 frames of 20 refused uses, each an Error row (the
-- first of each enemy the long one with where it was destroyed, the later
-- ones the short row). Standard output shows every row; the log file on
-- disk stays small. The case has an X server of its own (expect.json's
-- screen): on a shared one another game's window takes the focus, and the
-- updates of a game without it pause.
local enemies = {}

local function sweep(wave)
    local a, b, c = ("a"):rep(200), ("b"):rep(200), ("c"):rep(200)
    local d, e, f = ("d"):rep(200), ("e"):rep(200), ("f"):rep(200)
    for i = 1, #wave do wave[i]:destroy() end
    return a .. b .. c .. d .. e .. f
end

function initGame()
    for i = 1, 20 do
        enemies[i] = CreateEntity()
        enemies[i]:attachTo(getGameRoot())
    end
    local frames = 0
    local watcher = CreateEntity()
    watcher.onUpdate:add(function()
        frames = frames + 1
        if frames == 1 then
            sweep(enemies)
        elseif frames <= 601 then
            for i = 1, #enemies do
                pcall(function() return enemies[i]:getName() end)
            end
        else
            WriteInfo("checks done")
            Application:getPlatform():exit()
        end
    end)
end
