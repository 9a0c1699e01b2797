StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A game split into modules: require finds them beside Init.lua by their
-- plain names (a folder's init.lua too), and by the names from the game's
-- root that games used before; the player's LUA_PATH, LUA_CPATH and LUA_INIT
-- (set to a folder of hostile modules by the test) change nothing.
function initGame()
    local enemies = require "enemies"
    WriteInfo("enemies: " .. enemies.kind)
    WriteInfo("loaded once: " .. tostring(require "enemies" == enemies and package.loaded.enemies == enemies))
    local levels = require "levels"
    WriteInfo("levels: " .. levels.kind .. ", " .. levels.forest.kind)
    WriteInfo("by the old name: " .. require("Data.Scripts.enemies").kind)
    WriteInfo("enemies ran " .. loadsOfEnemies .. " times")
    local found, message = pcall(require, "onlyhere")
    WriteInfo("onlyhere found: " .. tostring(found))
    WriteInfo(message)
    WriteInfo("paths: [" .. package.path .. "] [" .. package.cpath .. "]")
    Application:getPlatform():exit()
end
