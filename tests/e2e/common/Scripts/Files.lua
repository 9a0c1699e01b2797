-- Whole-file reads and writes for the cases that check what the game wrote
-- to disk: local F = dofile("Data/Scripts/Files.lua").
local F = {}

-- The file's bytes, or nil when it cannot be opened.
function F.read(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local data = f:read("*a")
    f:close()
    return data
end

function F.write(path, data)
    local f = assert(io.open(path, "wb"))
    f:write(data)
    f:close()
end

function F.exists(path)
    local f = io.open(path, "rb")
    if f then f:close() end
    return f ~= nil
end

return F
