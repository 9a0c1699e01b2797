-- Compositions the random driver loads: a moving picture with a child that
-- follows it, and a looping video element beside a plain quad.
local function element(path, name)
    local e = CreateCompositionElement(path)
    e:setName(name)
    return e
end

walk = function()
    local s = CreateCompositionSequence()
    local body = element("Data/Textures/bands3.png", "body")
    local hat = element("", "hat")
    s:addElement(body)
    s:addElement(hat)
    hat:setParentElement(body)
    local fx = body:getEffector()
    fx:setKey(1, 0, 0)
    fx:setKey(1, 1, 200)
    fx:setKey(4, 0, 1)
    fx:setKey(4, 1, 0.2)
    s:setDuration(1)
    s:setCyclic(true)
    return s
end

show = function()
    local s = CreateCompositionSequence()
    s:addElement(element("Data/Video/colours.webm", "film"))
    local quad = element("", "quad")
    s:addElement(quad)
    quad:getEffector():setKey(3, 0, 0)
    quad:getEffector():setKey(3, 0.5, 3)
    s:registerParentInfo("quad", "film")
    s:setDuration(0.5)
    return s
end
