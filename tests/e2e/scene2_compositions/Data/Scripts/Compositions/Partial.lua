-- The first builder succeeds, the second fails: the container is not made
-- and the first sequence must not stay behind.
partialFirst = function()
  partialBuilt = CreateCompositionSequence()
  return partialBuilt
end

partialSecond = function()
  error("the second builder fails")
end
