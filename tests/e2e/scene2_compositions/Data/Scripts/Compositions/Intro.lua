-- Two top-level compositions; makeBox is a helper that both call, so the
-- container does not make it on its own.
makeBox = function()
  local e = CreateCompositionElement("")
  e:setName("box")
  return e
end

intro = function()
  local s = CreateCompositionSequence()
  local b = makeBox()
  s:addElement(b)
  b:setParentElement(s)
  local fx = b:getEffector()
  fx:setKey(1, 0, 0)
  fx:setKey(1, 2, 100)
  s:setDuration(2)
  return s
end

outro = function()
  local s = CreateCompositionSequence()
  s:addElement(makeBox())
  s:setDuration(1)
  return s
end
