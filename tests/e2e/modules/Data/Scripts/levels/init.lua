-- A folder of modules: "levels" is its init.lua.
return {kind = "the game's levels", forest = require("levels.forest")}
