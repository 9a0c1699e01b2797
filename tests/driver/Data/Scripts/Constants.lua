-- The game's own constants: the driver needs none. Some seeds turn on
-- strict globals here, before Init.lua runs (DriverStrict.lua).
dofile("Data/Scripts/DriverStrict.lua").atStart()
