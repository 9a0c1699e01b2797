-- The game's own settings, read by the engine right after the common
-- constants. The edition picks the storage folder ("CE" or "SE") and the
-- window title key ("TITLE_CE" or "TITLE_SE").

IS_COLLECTORS_EDITION = false
