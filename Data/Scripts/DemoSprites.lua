-- Animated sprites of the demo: a row of frame-animated balls in every play
-- mode, one ball carried round by a key-framed animation and a pulsing one
-- nested under it.

local SHEET = "Data/Textures/demo_sheet.png"

function showDemoSprites(parent)
    local W, H = baseWorldSize()
    local layer = CreateRenderedObject()
    layer:setName("demo sprites")
    if parent then layer:attachTo(parent) end
    layer:setPosition(Vector2f(W / 2 + 120, H / 2))

    -- Frame animations: forwards, backwards, ping-pong looped, looped.
    local modes = { 4, 5, 6, 4 }
    local fps = { 4, 4, 6, 8 }
    for i, mode in ipairs(modes) do
        local s = CreateSpriteEntity(SHEET)
        s:setAnimationSize(32, 32)
        s:setScale(2)
        s:setMode(mode)
        s:setFPS(fps[i])
        s:attachTo(layer)
        s:setPosition(Vector2f((i - 2.5) * 96, 200))
        s:play()
    end

    -- A ball carried round the centre, and a child that fades and grows.
    local carrier = CreateRenderedObject()
    carrier:attachTo(layer)
    local spin = CreateAnimationEffector()
    spin:attachTo(carrier)
    spin:setKey(3, 0, 0)
    spin:setKey(3, 4, 2 * math.pi)
    spin:setMode(4)
    spin:play()

    local ball = CreateSpriteEntity(SHEET)
    ball:setAnimationSize(32, 32)
    ball:setFrame(3)
    ball:attachTo(carrier)
    ball:setPosition(Vector2f(120, 0))
    local pulse = CreateAnimationEffector()
    pulse:attachTo(ball)
    pulse:setKey(5, 0, 1)
    pulse:setKey(5, 1, 2.5)
    pulse:setKey(4, 0, 1)
    pulse:setKey(4, 1, 0.3)
    pulse:setMode(2)
    pulse:play()
    return layer
end
