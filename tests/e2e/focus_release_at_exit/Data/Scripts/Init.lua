StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- A script puts an entity on the grave (where a new effector waits) and
-- drags it with the mouse's screen focus; then the player quits. When the
-- scene is taken down the focus lets go of it before it is freed, as it does
-- of everything in the tree: the drag is aborted (its onDragAbort runs), and
-- a finalizer that asks the kept focus what it drags and points at, when the
-- script state closes, gets nil.
local X = dofile("Data/Scripts/XDriver.lua")
local ghost, focus

local steps = X.join({X.focusStep()}, {
    {after = function()
        ghost = CreateEntity()
        ghost:setName("ghost")
        ghost:attachTo(CreateAnimationEffector():getTarget())
        ghost.onDragAbort:add(function() WriteInfo("the ghost's drag is aborted") end)
        ghost.onDestroy:add(function() WriteInfo("the ghost is taken down") end)
    end},
    {after = function()
        X.check(ghost:getParent():getName() == "grave", "the ghost lies on the grave")
        focus = getScreenFocus(0)
        focus:startDrag(ghost)
        X.check(focus:getDragResponder():getName() == "ghost", "the focus drags the ghost")
        local kept = {focus = focus}
        keeper = setmetatable({}, {__gc = function()
            WriteInfo("finalizer: drag responder " .. tostring(kept.focus:getDragResponder()) ..
                      ", pointed responder " .. tostring(kept.focus:getPointedResponder()))
        end})
        X.finish("player quits")
    end},
})

function initGame()
    X.run(steps)
end
