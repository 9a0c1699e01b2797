-- Constants shared by every script of the game. Run first, before the
-- game's own constants, so later files may build on these.

COLOR_WHITE = Colorf(1, 1, 1, 1)
COLOR_BLACK = Colorf(0, 0, 0, 1)

-- Layer orders of the game's screens, lowest drawn first.
LAYER_BACKGROUND = 0
LAYER_GAME = 100
LAYER_DIALOGS = 500
