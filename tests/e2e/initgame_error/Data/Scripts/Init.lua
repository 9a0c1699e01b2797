StringManager:loadStrings(STRINGS_FILE_PATH, false)

function initGame()
    WriteInfo("initGame starts")
    error("initGame failed on purpose")
    WriteInfo("after the error")
end
