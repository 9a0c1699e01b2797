WriteInfo("the game's constants ran")
