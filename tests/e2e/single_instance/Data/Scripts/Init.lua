StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The first instance stays up until the runner stops it; a second one must be
-- refused before it gets here.
function initGame()
    WriteInfo("first instance running")
end
