-- Controls and windows: buttons, check boxes, sliders, scroll views, text
-- fields, window layers and modal dialogs with their close handlers, the
-- console, its inspector and the on-screen keyboard; the parts controls
-- build for themselves are taken through their getters and treated as any
-- entity.
return function(D)

local quad = D.quad
local PICTURE = "Data/Textures/bands3.png"

local function maybeSprite(r)
    if r.chance(0.8) then return quad(r) end
    return nil
end

D.creator("button", 3, function(r)
    local how = r.int(4)
    local b
    if how == 1 then b = CreateButtonEntity(PICTURE, 3)
    elseif how == 2 then b = CreateButtonEntity(PICTURE, "", "")
    elseif how == 3 then
        local text = CreateTextEntity()
        text:setText("ok")
        b = CreateButtonEntity(maybeSprite(r), maybeSprite(r), maybeSprite(r), text)
    else b = CreateButtonEntity(maybeSprite(r), maybeSprite(r), maybeSprite(r)) end
    if r.chance(0.4) then b:setHitIsAlphaTested(false) end
    if r.chance(0.3) then b:setSFXTrackOnPress("Data/Sounds/blip.wav") end
    return D.add(b, "button")
end)

D.creator("check box", 1, function(r)
    return D.add(createCheckBoxEntity(maybeSprite(r), maybeSprite(r)), "checkbox")
end)

D.creator("slider", 1, function(r)
    local s = createSliderEntity(maybeSprite(r), maybeSprite(r))
    s:setActiveRectSize(r.range(20, 200), r.range(5, 30))
    return D.add(s, "slider")
end)

D.creator("scroll view", 1, function(r)
    local v = CreateScrollViewEntity()
    v:setSize(Vector2f(r.range(20, 200), r.range(20, 200)))
    v:setContentSize(Vector2f(r.range(20, 400), r.range(20, 400)))
    return D.add(v, "scroll")
end)

-- A window to put controls in: one of the pool's, or a new layer's.
local function someWindow(r)
    local rec = D.pick(r, "window")
    if rec and r.chance(0.8) then return rec end
    local layer = CreateWindowLayerEntity()
    D.add(layer, "layer")
    return D.add(layer:createWindow(), "window")
end

D.creator("text field", 3, function(r)
    local f = createTextFieldEntity()
    if r.chance(0.5) then f:setText(r.pick({"", "abc", "héllo", string.rep("x", 40)})) end
    if r.chance(0.3) then f:setMaxLength(r.range(0, 40)) end
    if r.chance(0.2) then f:setIsSecret(true) end
    local rec = D.add(f, "textfield")
    if r.chance(0.8) then
        local w = someWindow(r)
        D.note("    in " .. D.desc(w))
        f:attachTo(w.h)
        w.h:registerControl(f)
        if r.chance(0.5) then w.h:switchControlFocus(f, nil) end
    end
    return rec
end)

D.creator("window layer", 2, function(r)
    local layer = CreateWindowLayerEntity()
    local rec = D.add(layer, "layer")
    for _ = 1, r.range(0, 2) do
        local w = D.add(layer:createWindow(), "window")
        if r.chance(0.5) then D.hook(w, r, 1) end
    end
    return rec
end)

-- A dialog: a modal window with a close handler (its onModalFocusGain
-- hears false when it closes, also when the game ends with it open).
D.creator("modal dialog", 2, function(r)
    local w = CreateModalWindow()
    local rec = D.add(w, "window")
    D.listen(rec, "onModalFocusGain", 0.8, r)
    if r.chance(0.6) then
        local b = CreateButtonEntity(quad(r), quad(r), quad(r))
        b:attachTo(w)
        w:registerControl(b)
        D.listen(D.add(b, "button"), "onPress", 0.7, r)
    end
    if r.chance(0.5) then
        local f = createTextFieldEntity()
        f:attachTo(w)
        w:registerControl(f)
        w:switchControlFocus(f, nil)
        D.listen(D.add(f, "textfield"), "onEditingFinished", 0.8, r)
    end
    return rec
end)

D.op("button", 5, function(r)
    local rec = D.target(r, "button")
    local b = rec.h
    local what = r.int(11)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what <= 3 then
        -- The button takes the sprite over (and locks it to itself).
        local sprite = D.pick(r, "sprite")
        D.note("    takes " .. D.desc(sprite))
        local s = sprite and sprite.h or nil
        if what == 1 then b:setSpriteOnStateUp(s)
        elseif what == 2 then b:setSpriteOnStateOver(s)
        else b:setSpriteOnStateDown(s) end
    elseif what == 4 then b:setText(r.pick({"", "go", "longer text"}))
    elseif what == 5 then b:setPressed(r.bool())
    elseif what == 6 then D.adopt(b:getStateUpSprite(), "button up")
    elseif what == 7 then D.adopt(b:getStateDownSprite(), "button down")
    elseif what == 8 then D.adopt(b:getOverlayTextEntity(), "button text")
    elseif what == 9 then
        local sfx = D.pick(r, "sfx")
        if sfx then b:setSFXTrackOnPress(sfx.h) else b:setSFXTrackOnFocusIn("Data/Sounds/blip.wav") end
    elseif what == 10 then b:setActiveRectSize(r.range(0, 100), r.range(0, 100))
    else b:removeActiveRect() end
end)

D.op("check box", 2, function(r)
    local rec = D.target(r, "checkbox")
    local what = r.int(3)
    if what == 1 then rec.h:setChecked(r.bool())
    elseif what == 2 then D.adopt(rec.h:getStateUpSprite(), "check box unchecked")
    else D.adopt(rec.h:getStateDownSprite(), "check box checked") end
end)

D.op("slider", 2, function(r)
    local rec = D.target(r, "slider")
    local what = r.int(4)
    if what == 1 then rec.h:setValue(r.real(-0.5, 1.5))
    elseif what == 2 then rec.h:setRange(r.real(-1, 1), r.real(0, 3))
    elseif what == 3 then D.adopt(rec.h:getCursorSprite(), "slider knob")
    else D.adopt(rec.h:getBarSprite(), "slider bar") end
end)

D.op("scroll view", 2, function(r)
    local rec = D.target(r, "scroll")
    local what = r.int(3)
    if what == 1 then rec.h:setContentPosRatio(Vector2f(r.real(-0.5, 1.5), r.real(-0.5, 1.5)))
    elseif what == 2 then
        local content = D.adopt(rec.h:getContent(), "scroll content")
        local child = D.pick(r, "rendered")
        if content and child then child.h:attachTo(content.h) end
    else rec.h:setContentSize(Vector2f(r.range(0, 500), r.range(0, 500))) end
end)

D.op("text field", 5, function(r)
    local rec = D.target(r, "textfield")
    local f = rec.h
    local what = r.int(10)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then f:setText(r.pick({"", "x", "typed", "a b c"}))
    elseif what == 2 then f:moveCursorLeft(r.bool())
    elseif what == 3 then f:moveCursorRight(r.bool())
    elseif what == 4 then f:setCursorOnEnd()
    elseif what == 5 then f:stopSelection()
    elseif what == 6 then f:setIsSecret(r.bool())
    elseif what == 7 then f:setFieldWidth(r.range(0, 300))
    elseif what == 8 then f:setFontColor(Colorf(r.real(0, 1), 0, 0, 1))
    else D.adopt(f:getTextView(), "text field view") end
end)

D.op("window", 5, function(r)
    local rec = D.target(r, "window")
    local w = rec.h
    local what = r.int(5)
    D.note("    " .. D.desc(rec) .. " " .. what)
    if what == 1 then
        local control = D.target(r, "control")
        D.note("    registers " .. D.desc(control))
        if r.chance(0.6) then control.h:attachTo(w) end
        w:registerControl(control.h)
    elseif what == 2 or what == 3 then
        local control = D.target(r, "control")
        D.note("    focuses " .. D.desc(control))
        w:switchControlFocus(control.h, r.chance(0.5) and D.focus(r) or nil)
    elseif what == 4 then
        Console:setKeyboardFocusFallback(r.chance(0.8) and w or nil)
    else
        local layer = D.pick(r, "layer")
        if layer then layer.h:setWindowToTop(r.chance(0.8) and w or nil, r.chance(0.5) and D.focus(r) or nil) end
    end
end)

D.op("window layer", 2, function(r)
    local rec = D.target(r, "layer")
    if r.chance(0.7) then
        local w = D.add(rec.h:createWindow(), "window")
        if r.chance(0.5) then D.hook(w, r, 1) end
    else
        rec.h:setWindowToTop(nil, nil)
    end
end)

D.op("hotkey", 2, function(r)
    local rec = D.target(r, "control")
    local key = r.pick({QELTK_ESCAPE, QELTK_ENTER, QELTK_TAB, QELTK_A})
    local signal = rec.h:getHotkeySignal(key)
    D.keep("notification", signal, "hotkey of " .. D.desc(rec))
    signal:add(D.handler(rec, "hotkey", 0.7, r))
end)

-- --- The console, its inspector, the on-screen keyboard --------------------------------

D.op("console", 2, function(r)
    local what = r.int(6)
    D.note("    " .. what)
    if what == 1 then Console:runCommand(r.pick({"hierarch", "hierarch sprite", "hierarch driver"}))
    elseif what == 2 then Console:pushText("driver " .. D.frame)
    elseif what == 3 then Console:runCommand("show_debug_info " .. (r.bool() and "1" or "0"))
    elseif what == 4 then Console:runCommand("no_such_command")
    elseif what == 5 then D.addEngine(Console, "console", "Console")
    else
        local game = getGameRoot()
        for _, name in ipairs({"Console layer", "Service_layer", "Hierarch.WL"}) do
            D.addEngine(game:getParent():getEntityNamed(name), "layer", name)
        end
    end
end, {frameOnly = false})

D.op("on-screen keyboard", 1, function()
    getBuiltInKeyboard():toggle()
end)

D.op("debug overlay", 1, function(r)
    if r.bool() then Application:showDebugInfo() else Application:hideDebugInfo() end
end)

-- The engine's layers are among what a script may try to take apart.
D.setups[#D.setups + 1] = function()
    local game, gui, top, root = D.layers()
    D.addEngine(game, "entity", "game")
    D.addEngine(gui, "entity", "gui")
    D.addEngine(top, "entity", "top")
    D.addEngine(root, "rendered", "root")
    D.addEngine(GetCursorEntity(), "cursor", "mouse cursor")
end

end
