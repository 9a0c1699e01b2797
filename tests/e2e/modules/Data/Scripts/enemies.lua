-- The game's own module, beside Init.lua.
loadsOfEnemies = (loadsOfEnemies or 0) + 1
return {kind = "the game's enemies"}
