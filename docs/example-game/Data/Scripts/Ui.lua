-- Texts and buttons made of plain coloured quads and the engine's built-in
-- font, so the game needs no pictures. Positions are centres, in base-world
-- coordinates (0..1024 x 0..768).

Ui = {}

-- The text of a key of Data/Text/Strings.txt, formatted with any arguments.
function Ui.text(key, ...)
    local text = StringManager:getString(key)
    if select("#", ...) > 0 then text = string.format(text, ...) end
    return text
end

function Ui.label(parent, text, x, y, size)
    local t = CreateTextEntity()
    t:setText(text)
    t:setFontSize(size or 24)
    t:setHotSpotType(ETextHotSpotTypeCenter)
    t:attachTo(parent)
    t:setPosition(Vector2f(x, y))
    return t
end

-- A sprite without a picture: a quad of one colour.
function Ui.quad(r, g, b, w, h)
    local s = CreateSpriteEntity("")
    s:setSize(w, h)
    s:setColor(r, g, b, 1)
    return s
end

-- A 220 x 50 button: its caption over three quads (up, pointer over, held
-- down), a click sound on press and a name ("button <caption>") to find it by.
function Ui.button(parent, caption, x, y, onPress)
    local text = CreateTextEntity()
    text:setText(caption)
    text:setFontSize(24)
    local b = CreateButtonEntity(Ui.quad(0.2, 0.3, 0.6, 220, 50), Ui.quad(0.3, 0.45, 0.85, 220, 50),
                                 Ui.quad(0.1, 0.15, 0.35, 220, 50), text)
    b:setName("button " .. caption)
    b:attachTo(parent)
    b:setPosition(Vector2f(x, y))
    b:setActiveRectSize(220, 50)
    b:setSFXTrackOnPress("Data/Sounds/catch.wav")
    b.onPress:add(function() onPress() end)
    return b
end
