StringManager:loadStrings(STRINGS_FILE_PATH, false)

local function say(text) WriteInfo("CHECK " .. text) end

function initGame()
    local missing = CreateParticleEntity()
    say("missing descriptor " .. tostring(missing:setParticle("Data/Particles/none.bin", "")) ..
        " rate " .. missing:getNumberOfEmissions() .. " speed " .. missing:getSpeedMax())
    local short = CreateParticleEntity()
    say("short descriptor " .. tostring(short:setParticle("Data/Particles/short.bin", "")) ..
        " rate " .. short:getNumberOfEmissions() .. " speed " .. short:getSpeedMax())

    -- Rate 1000: the pool of 500 is full once half a second has passed.
    local full = CreateParticleEntity()
    full:setParticle("Data/Particles/fountain.bin", "")
    full:fire()
    local fullTime = 0
    local fullDone = false
    full.onUpdate:add(function(e, dt)
        fullTime = fullTime + dt
        if not fullDone and fullTime >= 0.5 then
            fullDone = true
            say("pool " .. e:getParticleAlive())
            e:stopParticle(true)
            say("after stop " .. e:getParticleAlive())
        end
    end)

    -- Rate 6 with long lives: each frame's particles are its time times 6
    -- plus the carried fraction, so the count is floor(6 x elapsed).
    local steady = CreateParticleEntity()
    steady:setParticle("Data/Particles/steady.bin", "")
    steady:fire()
    local elapsed, frames, mismatches = 0, 0, 0
    steady.onUpdate:add(function(e, dt)
        elapsed = elapsed + dt
        frames = frames + 1
        local expected = math.floor(6 * elapsed + 1e-3)
        local alive = e:getParticleAlive()
        if alive ~= expected and alive ~= math.floor(6 * elapsed - 1e-3) then
            mismatches = mismatches + 1
            WriteInfo(string.format("steady frame %d: %d alive, %d expected", frames, alive, expected))
        end
        if frames == 12 then
            say("steady mismatches " .. mismatches)
            Application:getPlatform():exit()
        end
    end)
end
