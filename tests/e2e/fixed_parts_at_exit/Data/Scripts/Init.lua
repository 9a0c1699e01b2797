StringManager:loadStrings(STRINGS_FILE_PATH, false)

-- The root and the grave stay the engine's own until each is freed at exit.
-- When the player quits, the focus lets go of what it drags before the root
-- is taken down, and the drag's onDragAbort runs while the root's subtree
-- is still whole: a handler there tries to hang the root on an entity of
-- the grave, and the grave below the game layer. Either move is refused
-- (both are locked), so each is freed once, with its own subtree, and the
-- game ends cleanly.
local X = dofile("Data/Scripts/XDriver.lua")
local ghost, dragged, root, grave

local steps = X.join({X.focusStep()}, {
    {after = function()
        grave = CreateAnimationEffector():getTarget()
        ghost = CreateEntity()
        ghost:setName("ghost")
        ghost:attachTo(grave)
        root = getGameRoot():getParent()
        dragged = CreateEntity()
        dragged:setName("dragged")
        dragged.onDragAbort:add(function()
            WriteInfo("the drag is aborted at exit")
            root:attachTo(ghost)
            grave:attachTo(getGameRoot())
            WriteInfo("root under " .. tostring(root:getParent()) .. ", grave under " .. tostring(grave:getParent()))
        end)
    end},
    {after = function()
        X.check(grave:getName() == "grave" and root:getName() == "root", "the root and the grave are reached")
        getScreenFocus(0):startDrag(dragged)
        X.finish("player quits")
    end},
})

function initGame()
    X.run(steps)
end
