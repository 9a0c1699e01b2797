-- The demo's interface pieces: texts, buttons, check boxes, sliders and
-- panels drawn from the pictures tools/make_demo_assets.py generates into
-- Data/Interface/, with the button sounds of Data/Sounds/.

DemoUI = {}

local PICTURES = "Data/Interface/"
DemoUI.BUTTON_W, DemoUI.BUTTON_H = 240, 52

function DemoUI.text(key, ...)
    local text = StringManager:getString(key)
    if select("#", ...) > 0 then text = string.format(text, ...) end
    return text
end

function DemoUI.label(parent, text, x, y, size, hotSpot)
    local t = CreateTextEntity()
    t:setText(text)
    t:setFontSize(size or 22)
    t:setHotSpotType(hotSpot or ETextHotSpotTypeCenter)
    t:attachTo(parent)
    t:setPosition(Vector2f(x, y))
    return t
end

function DemoUI.picture(parent, name, x, y)
    local s = CreateSpriteEntity(PICTURES .. name)
    s:attachTo(parent)
    s:setPosition(Vector2f(x, y))
    return s
end

-- A stretched frame centred on x, y: corners keep their size. (A nine-patch
-- sprite is placed by its left top corner.)
function DemoUI.panel(parent, x, y, w, h)
    local p = CreateNinePatchSpriteEntity(PICTURES .. "panel.png")
    -- 16-pixel edges of the 64-pixel picture: right and bottom are the
    -- places of the inner lines in it.
    p:setInsets(16, 16, 48, 48)
    p:setSize(w, h)
    p:attachTo(parent)
    p:setPosition(Vector2f(x - w / 2, y - h / 2))
    p:setOpacity(0.85)
    return p
end

-- A button with a caption: a click sound on press, a tick on hover, the
-- hand cursor over it. The log row names the button, so a script driving
-- the demo can follow it.
function DemoUI.button(parent, caption, x, y, onPress)
    local text = CreateTextEntity()
    text:setText(caption)
    text:setFontSize(22)
    local b = CreateButtonEntity(CreateSpriteEntity(PICTURES .. "button_up.png"),
                                 CreateSpriteEntity(PICTURES .. "button_over.png"),
                                 CreateSpriteEntity(PICTURES .. "button_down.png"), text)
    b:setName("button " .. caption)
    b:attachTo(parent)
    b:setPosition(Vector2f(x, y))
    b:setActiveRectSize(DemoUI.BUTTON_W, DemoUI.BUTTON_H)
    b:setCursorOverName("CursorActive")
    b:setSFXTrackOnPress("Data/Sounds/click.wav")
    b:setSFXTrackOnFocusIn("Data/Sounds/hover.wav")
    b.onPress:add(function()
        WriteInfo("Demo: pressed " .. caption)
        onPress()
    end)
    return b
end

function DemoUI.checkBox(parent, caption, x, y, checked, onCheck)
    local box = createCheckBoxEntity(CreateSpriteEntity(PICTURES .. "check_off.png"),
                                     CreateSpriteEntity(PICTURES .. "check_on.png"))
    box:attachTo(parent)
    box:setPosition(Vector2f(x, y))
    box:setActiveRectSize(36, 36)
    box:setChecked(checked)
    box:setCursorOverName("CursorActive")
    box:setSFXTrack(CreateSFXTrack("Data/Sounds/click.wav"))
    DemoUI.label(parent, caption, x + 30, y, 22, ETextHotSpotTypeLeft)
    box.onCheck:add(function(b, on)
        WriteInfo("Demo: " .. caption .. " " .. tostring(on))
        onCheck(on)
    end)
    return box
end

-- A slider from 0 to 1 whose bar is `width` wide.
DemoUI.SLIDER_W = 300
function DemoUI.slider(parent, caption, x, y, value, onChange)
    DemoUI.label(parent, caption, x - DemoUI.SLIDER_W / 2 - 20, y, 22, ETextHotSpotTypeRight)
    local s = createSliderEntity(CreateSpriteEntity(PICTURES .. "slider_bar.png"),
                                 CreateSpriteEntity(PICTURES .. "slider_knob.png"))
    s:attachTo(parent)
    s:setPosition(Vector2f(x, y))
    s:setActiveRectSize(DemoUI.SLIDER_W, 36)
    s:setValue(value)
    s:setCursorOverName("CursorActive")
    s.onValueChange:add(function(slider, v) onChange(v) end)
    return s
end
