-- The title banner: a ball that rolls in under the title, shows for a while
-- and fades out, over and over. titleBall is a helper, banner the composition
-- the container makes.
titleBall = function()
  local e = CreateCompositionElement("Data/Textures/demo_sheet.png")
  e:setName("ball")
  -- One ball of the sheet: a size and the pixel rectangle it shows.
  e:setSize(32, 32)
  e:setTextureRect(0, 0, 32, 32)
  e:setScale(1.5)
  return e
end

banner = function()
  local s = CreateCompositionSequence()
  local ball = titleBall()
  s:addElement(ball)
  ball:setParentElement(s)
  local fx = ball:getEffector()
  fx:setKey(1, 0, -220)
  fx:setKey(1, 3, 220)
  fx:setKey(3, 0, 0)
  fx:setKey(3, 3, 4 * math.pi)
  fx:setKey(4, 0, 0)
  fx:setKey(4, 0.5, 1)
  fx:setKey(4, 2.5, 1)
  fx:setKey(4, 3, 0)
  s:setDuration(3)
  s:setCyclic(true)
  return s
end
