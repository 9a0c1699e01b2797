-- The engine's internals as the debug library reaches them: "internals ..."
-- operations. Each call runs inside a pcall; its outcome is a Lua error or a
-- value, counted in the trail.
--   "internals metatable": every function of the metatable of a handle, a
--   value or a class object (and of that metatable's own) called with a
--   plain table, another engine object, nothing, numbers, the object itself;
--   "internals gc by hand": the __gc of a class object, of a handle called
--   with itself or with something else, then the handle used again; a
--   guarded table's __gc called by hand must return its function's results
--   and raise its function's error;
--   "internals setmetatable": debug.setmetatable (and setmetatable) on
--   handles with an empty table, nil, another class's metatable, their own;
--   then the handle used;
--   "internals bit32": the library's functions with numbers and engine
--   objects.
return function(D)

local MARK = D.MARK

local function counter(label)
    local c = {values = 0, errors = 0}
    function c.try(fn, ...)
        local ok = pcall(fn, ...)
        if ok then c.values = c.values + 1 else c.errors = c.errors + 1 end
        return ok
    end
    function c.done()
        D.note("    " .. label .. ": " .. c.values .. " values, " .. c.errors .. " errors")
    end
    return c
end

-- The engine's objects the driver itself needs to the end (its exit goes
-- through Application): no __gc by hand reaches them.
local SINGLETONS = {Application = true, Console = true, AudioManager = true, ProfilesManager = true,
                    StringManager = true}

-- A class object: the engine's or one the script defined (DriverLate.lua).
local function someClass(r)
    local names = {}
    for _, name in ipairs(D.engineClasses) do
        if not SINGLETONS[name] then names[#names + 1] = name end
    end
    for _, name in ipairs(D.classNames()) do names[#names + 1] = name end
    local name = r.pick(names)
    local class = rawget(_G, name)
    if class == nil then error(D.SKIP) end
    return class, name
end

-- A handle, a value or a class object (or one of the singletons, unless
-- `spare`), with a label.
local function subject(r, spare)
    local what = r.int(5)
    if what <= 2 then
        local h, label = D.someHandle(r)
        if h ~= nil and not (spare and (rawequal(h, Application) or rawequal(h, Console))) then return h, label end
    end
    if what == 3 then
        local index = r.int(#D.engineValues)
        return D.engineValues[index](r), "value " .. index
    end
    if what == 4 and not spare then
        local name = r.pick(D.engineClasses)
        local object = rawget(_G, name)
        if object ~= nil then return object, name end
    end
    return someClass(r)
end

local function sortedKeys(t)
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    return keys
end

D.op("internals metatable", 2, function(r)
    local object, label = subject(r)
    local other, otherLabel = subject(r)
    local c = counter(label)
    D.note("    " .. label .. ", with " .. tostring(otherLabel))
    local tables = {}
    local mt = debug.getmetatable(object)
    if type(mt) == "table" then tables[#tables + 1] = mt end
    local meta = type(mt) == "table" and debug.getmetatable(mt)
    if type(meta) == "table" then tables[#tables + 1] = meta end
    local argumentSets = {
        function() return {} end,
        function() return {}, "getName" end,
        function() return {}, "x", 1 end,
        function() return other, "getName" end,
        function() return nil end,
        function() return 1, 2 end,
        function() return "text", {} end,
        function() return object, {} end,
        function() return object, other end,
    }
    for _, t in ipairs(tables) do
        for _, key in ipairs(sortedKeys(t)) do
            local field = rawget(t, key)
            -- A __gc by hand lets a handle go: "internals gc by hand" does it.
            if type(field) == "function" and key ~= "__gc" then
                D.note("      " .. tostring(key))
                for _, argumentSet in ipairs(argumentSets) do
                    local args = table.pack(argumentSet())
                    -- A class's __newindex writes what it is given, nil too,
                    -- as `Entity.getName = nil` does: the method would be gone
                    -- for the rest of the run.
                    if key == "__newindex" and args[2] == "getName" then args[2] = "driverField" end
                    c.try(field, table.unpack(args, 1, args.n))
                end
            elseif type(field) == "table" then
                c.try(function() return field.getName, field.__init, #field end)
            end
        end
    end
    c.done()
end)

local gcSerial = 0

D.op("internals gc by hand", 1, function(r)
    local what = r.int(4)
    local c = counter("gc by hand " .. what)
    if what == 1 then
        -- A class object's.
        local class, name = someClass(r)
        local mt = debug.getmetatable(class)
        D.note("    " .. name)
        if type(mt) == "table" and type(rawget(mt, "__gc")) == "function" then
            c.try(mt.__gc, r.chance(0.7) and class or {})
        end
        c.try(function() return class() end)
    elseif what == 2 then
        -- A handle's, with itself (it lets go once) or with something else.
        local fresh = r.bool()
        local h = fresh and CreateEntity() or D.someHandle(r)
        if h == nil or rawequal(h, Application) or rawequal(h, Console) then error(D.SKIP) end
        local mt = debug.getmetatable(h)
        if type(mt) ~= "table" or type(rawget(mt, "__gc")) ~= "function" then error(D.SKIP) end
        local with = r.pick({"itself", "itself twice", "a table", "another object"})
        D.note("    a " .. (fresh and "new" or "kept") .. " handle, with " .. with)
        local gc = rawget(mt, "__gc")
        if with == "a table" then c.try(gc, {})
        elseif with == "another object" then c.try(gc, (subject(r, true)))
        else
            c.try(gc, h)
            if with == "itself twice" then c.try(gc, h) end
        end
        c.try(function() return h:getName() end)
        c.try(function() return tostring(h) end)
    else
        -- A guarded table's: its function's results, its function's error.
        gcSerial = gcSerial + 1
        local token = MARK .. ": a __gc called by hand " .. gcSerial
        local calls = 0
        local t = setmetatable({}, {__gc = function(self, extra)
            calls = calls + 1
            if calls > 1 then return end
            if what == 4 then error(token, 0) end
            return "by hand", self, extra
        end})
        local gc = getmetatable(t).__gc
        local results = table.pack(pcall(gc, t, 7))
        D.note("    a table's, which " .. (what == 4 and "fails" or "returns"))
        if D.finalizing > 0 then
            -- Inside a finalizer the call is taken for the collector's.
            D.note("    inside a finalizer: " .. tostring(results[1]))
        elseif what == 4 then
            if results[1] or results[2] ~= token then
                D.wrong("a __gc called by hand that fails gave " .. tostring(results[1]) .. " " ..
                        D.firstLine(results[2]))
            end
        elseif not (results[1] and results[2] == "by hand" and results[3] == t and results[4] == 7) then
            D.wrong("a __gc called by hand gave " .. tostring(results[1]) .. " " .. D.firstLine(results[2]) ..
                    " and " .. (results.n - 2) .. " more, not its function's results")
        end
        c.try(gc, {})
    end
    c.done()
end)

D.op("internals setmetatable", 1, function(r)
    local fresh = r.chance(0.6)
    local h = fresh and CreateEntity() or D.someHandle(r)
    if h == nil or type(h) ~= "userdata" then error(D.SKIP) end
    local other = subject(r)
    local to = r.pick({"an empty table", "nil", "another object's", "its own"})
    D.note("    a " .. (fresh and "new" or "kept") .. " handle, to " .. to)
    local c = counter("setmetatable")
    local mt
    if to == "an empty table" then mt = {}
    elseif to == "another object's" then mt = debug.getmetatable(other)
    elseif to == "its own" then mt = debug.getmetatable(h) end
    c.try(setmetatable, h, mt)
    c.try(debug.setmetatable, h, mt)
    c.try(function() return h:getName() end)
    c.try(function() return tostring(h) end)
    c.try(function() return h == other end)
    c.try(function() return h.properties end)
    if fresh then c.try(function() h:destroy() end) end
    c.done()
end)

D.op("internals bit32", 1, function(r)
    local lib = rawget(_G, "bit32")
    local c = counter("bit32")
    if type(lib) ~= "table" then
        D.note("    no bit32")
        c.errors = c.errors + 1
        c.done()
        return
    end
    local other = subject(r)
    for _, name in ipairs(sortedKeys(lib)) do
        local fn = lib[name]
        c.try(fn, 0xF0, 0x3C)
        c.try(fn, r.range(0, 2 ^ 32 - 1), r.range(0, 31), r.range(1, 4))
        c.try(fn, -1, 33)
        c.try(fn, other, 1)
        c.try(fn)
    end
    c.done()
end)

end
