declare("GAME_SETTING", "set under strict globals")
