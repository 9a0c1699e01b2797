StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- 3D scenes in the real game: model and animation files written here (the
-- working folder is the resource root), loaded into trees, a camera and
-- lights, skeletal playback, the 3D effector, and handles of 3D objects
-- that are gone.

local function i32(n)
    if n < 0 then n = n + 4294967296 end
    return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256,
                       math.floor(n / 16777216) % 256)
end
local function f32(x)
    if x == 0 then return i32(0) end
    local sign = 0
    if x < 0 then sign = 1; x = -x end
    local m, e = math.frexp(x)
    return i32(sign * 2147483648 + (e + 126) * 8388608 + math.floor((m * 2 - 1) * 8388608 + 0.5))
end
local function str(s) return i32(#s + 1) .. s .. "\0" end
local function vec(x, y, z) return i32(3) .. f32(x) .. f32(y) .. f32(z) end
local function mat(tx) return f32(1)..f32(0)..f32(0)..f32(0)..f32(1)..f32(0)..f32(0)..f32(0)..f32(1)..f32(tx)..f32(0)..f32(0) end
local function vertex(x, y, bone)
    return f32(x)..f32(y)..f32(0)..f32(0)..f32(0)..f32(1)..f32(0)..f32(0)..f32(0)..f32(0)..i32(1)..i32(bone)..f32(1)
end
local function mesh(name, parent, bones)
    local out = str("mesh")..str(name)..str(parent)..vec(0,0,0)..vec(0,0,0)..vec(1,1,1)..vec(1,1,1)..f32(1)
    out = out..str("textures")..i32(0)..str("vertices")..i32(3)
    out = out..vertex(0,0,0)..vertex(1,0,bones and 1 or 0)..vertex(0,1,0)
    out = out..str("indices")..i32(3)..string.char(0,0,1,0,2,0)..str("skeleton")..str("skel")
    if bones then
        out = out..i32(2)..str("shoulder")..i32(0)..i32(-1)..vec(0,0,0)..vec(0,0,0)..vec(1,1,1)..mat(0)
        out = out..str("elbow")..i32(1)..i32(0)..vec(0,0,0)..vec(0,0,0)..vec(1,1,1)..mat(0)
    else
        out = out..i32(0)
    end
    return out
end
local function write(path, bytes)
    local f = assert(io.open(path, "wb"))
    f:write(bytes)
    f:close()
end

function initGame()
    write("Data/arm.bin", str("h1")..str("h2")..str("h3")..i32(3)..mesh("arm", "-none-", true)
          ..mesh("hand", "arm", false)..mesh("knot", "knot", false)
          ..str("cameras")..i32(1)..str("eye")..vec(0,0,10)..vec(1.5707964,0,0)..f32(1.5707964)..f32(0.1)..f32(100))
    write("Data/wave.anim", str("anim")..i32(2)
          ..str("track")..str("shoulder")..i32(3)..mat(1)..mat(2)..mat(3)
          ..str("track")..str("elbow")..i32(1)..mat(10))
    write("Data/broken.anim", str("anim")..i32(1)..str("track")..str("elbow")..i32(0))

    local root = Load3DObject("Data/arm.bin")
    WriteInfo("root " .. root:getName() .. " missing " .. tostring(Load3DObject("Data/none.bin")))
    WriteInfo("broken animation " .. tostring(Load3DAnimation("Data/broken.anim")))

    local arm = LoadSingle3DObject("Data/arm.bin", "arm")
    arm:getSkeleton():setAnimation(Load3DAnimation("Data/wave.anim"))
    arm:setMode(4)
    arm:setFPS(30)
    arm:play()

    local renderSystem = Application:getPlatform():getRenderSystem()
    WriteInfo("file camera current " .. renderSystem:getCurrentCamera():getName())
    local camera = CreateCamera()
    camera:setPosition(Vector3(0, 0, 10))
    WriteInfo("current camera " .. renderSystem:getCurrentCamera():getName() .. " projection " ..
              tostring(camera:getProjMatrix():get(11)))
    local lights = {}
    for i = 1, 9 do lights[i] = CreateLight() end

    local cube = CreateRenderedObject3D()
    cube:createCube()
    cube:setColor(1, 0, 0, 1)
    local fx = CreateAnimationEffector3D()
    fx:attachTo(cube)
    fx:setKey(1, 0, 0)
    fx:setKey(1, 0.3, 2)
    fx:play()

    local elapsed, done = 0, false
    local watcher = CreateEntity()
    watcher.onUpdate:add(function(e, dt)
        elapsed = elapsed + dt
        if elapsed >= 0.6 and not done then
            done = true
            WriteInfo("cube moved to x " .. cube:getPosition().x)
            WriteInfo("ninth light usable " .. tostring(pcall(function() return lights[9]:getName() end)))
            WriteInfo("eighth light " .. lights[8]:getName())
            local skeleton = arm:getSkeleton()
            arm:setSkeleton(nil)
            WriteInfo("old skeleton usable " .. tostring(pcall(function() return skeleton:getFPS() end)))
            Application:getPlatform():exit()
        end
    end)
end
