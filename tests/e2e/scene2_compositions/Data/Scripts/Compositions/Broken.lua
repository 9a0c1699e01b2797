-- A syntax error: nothing gets defined, but the scan still finds a builder.
brokenIntro = function()
  return CreateCompositionSequence(
end
