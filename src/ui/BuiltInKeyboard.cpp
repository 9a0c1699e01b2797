#include "ui/BuiltInKeyboard.h"

#include "foundation/HostSettings.h"
#include "foundation/Log.h"
#include "input/InputDispatcher.h"
#include "resources/FontManager.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"
#include "scene/NinePatchSpriteEntity.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "scene/TextLayout.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "ui/ButtonEntity.h"
#include "ui/EngineParts.h"
#include "ui/WindowEntity.h"
#include "ui/WindowManager.h"

#include <luabind/luabind.hpp>

namespace QeltEngine {

const char* const BuiltInKeyboard::kFontPath = "Data/Core/BuiltInKeyboard/Fonts/DroidSerif-Bold.ttf";
const char* const BuiltInKeyboard::kClickSoundPath = "Data/Core/BuiltInKeyboard/Sound/click.ogg";

namespace {

const char* const kUpPath = "Data/Core/BuiltInKeyboard/Textures/button_up.png";
const char* const kOverPath = "Data/Core/BuiltInKeyboard/Textures/button_over.png";
const char* const kDownPath = "Data/Core/BuiltInKeyboard/Textures/button_down.png";
const char* const kArrowPath = "Data/Core/BuiltInKeyboard/Textures/arrow.png";

// Written by buildKeys, read by createKey.
float s_keyWidth = 0.0f;
float s_keyHeight = 0.0f;

NinePatchSpriteEntity* keyFace(const char* path, const Vector2f& size, const char* name) {
    NinePatchSpriteEntity* face = new NinePatchSpriteEntity(path);
    face->setName(name);
    face->setInsets(5, 5, 36, 18);
    // The hot spot first: the patches are rebuilt from the origin by setSize,
    // which then keeps the hot spot where it is.
    face->setHotSpot(Vector2f(0, 0));
    face->setSize(size);
    return face;
}

} // namespace

float BuiltInKeyboard::getKeyWidth() { return s_keyWidth; }
float BuiltInKeyboard::getKeyHeight() { return s_keyHeight; }

BuiltInKeyboard::BuiltInKeyboard() {
    Vector2f base(1024.0f, 768.0f);
    if (HostSettings* host = HostSettings::get()) {
        const Vector2f size = host->getBaseWorldSize();
        if (size.x > 0 && size.y > 0) base = size;
    }
    m_keyboardSize = Vector2f(base.x, base.y * 0.5f);
    buildPanel();
}

BuiltInKeyboard::~BuiltInKeyboard() = default;

void BuiltInKeyboard::buildPanel() {
    const float h = m_keyboardSize.y;
    SpriteEntity* background = new SpriteEntity();
    background->setName("keyboard_background");
    background->setSize(m_keyboardSize);
    background->setColor(Colorf(0.78f, 0.78f, 0.78f, 0.6f));
    background->setHotSpot(Vector2f(0, 0));
    background->setPosition(Vector2f(0, 2 * h));
    background->setSendEventsToParent(false);
    background->setRespondable(false);
    m_background.reset(background);
    buildKeys();
}

void BuiltInKeyboard::init() {
    WindowManager* windows = WindowManager::getInstance();
    SpriteEntity* background = m_background.get();
    if (background && windows->getServiceWindow()) background->attachTo(windows->getServiceWindow());
    // Once in its place, the panel and its keys are the keyboard's own: no
    // script unlocks or destroys any of them, so they go only with the
    // service window.
    markEngineParts(background);
}

void BuiltInKeyboard::ensurePanel() {
    SpriteEntity* background = m_background.get();
    if (background && !background->isDestroyRequested()) return;
    if (EntityManager::isDestroyed() || WindowManager::isDestroyed()) return;
    // A slide that was running went with the old panel.
    m_animating = false;
    m_keys.clear();
    buildPanel();
    init();
}

void BuiltInKeyboard::destroy() {
    // At process exit the scene may already be gone with everything in it.
    SpriteEntity* background = m_background.get();
    if (background && !EntityManager::isDestroyed() && !background->isDestroyRequested()) {
        background->releaseEnginePart();
        background->destroy();
    }
    m_background.reset();
    m_keys.clear();
    // The singleton forgets this object once destroy returns, so it goes
    // too (scripts' handles to it turn nil).
    delete this;
}

void BuiltInKeyboard::buildKeys() {
    const float W = m_keyboardSize.x;
    const float H = m_keyboardSize.y;
    const float m = 0.03f * W;
    const float t = 0.05f * H;
    const float g = 0.02f * H;
    s_keyWidth = (W - 2 * m) / 10 * 0.8f;
    s_keyHeight = (H - 2 * t) / 5 - g;
    const float p = s_keyWidth + g;

    FontManager* fonts = FontManager::getInstance();
    fonts->setDefaultFontStyleSettings("keyboard", kFontPath, s_keyHeight * 0.7f, 0.0f, 0.1f);
    fonts->setTTFFontStyleSettings("keyboard", 0.0f, "", Colorf(0, 0, 0, 1), Colorf(0, 0, 0, 1), false);

    float y[5];
    y[0] = t;
    for (int i = 1; i < 5; ++i) y[i] = y[i - 1] + s_keyHeight + g;

    auto place = [this](const std::string& label, int code, float x, float top, float width) {
        ButtonEntity* key = createKey(label, code, width, 0);
        m_keys[label].reset(key);
        key->setPosition(Vector2f(x, top));
    };
    struct Row {
        const char* labels;
        float firstX;
        int row;
    };
    const Row rows[] = {
        {"1234567890", g, 0},
        {"qwertyuiop", W - 10 * p, 1},
        {"asdfghjkl", (W - 9 * p) / 2, 2},
        {"zxcvbnm", (W - 7 * p) / 2, 3},
    };
    for (const Row& r : rows) {
        float x = r.firstX;
        for (const char* c = r.labels; *c; ++c, x += p) {
            const int code = (*c >= 'a' && *c <= 'z') ? *c - 32 : *c;
            place(std::string(1, *c), code, x, y[r.row], 0);
        }
    }
    place("space", 32, W / 3, y[4], W / 3);
    const float enterX = (W - 7 * p) / 2 + 7 * p;
    place("enter", 13, enterX, y[3], W - enterX - g);
    place("shift", 16, g, y[3], (W - 7 * p) / 2 - 2 * g);
    place("<del", 8, g + 10 * p, y[0], W - (g + 10 * p) - g);
    place("tab", 9, g, y[1], (W - 10 * p) - 2 * g);
}

ButtonEntity* BuiltInKeyboard::createKey(const std::string& label, int code, float width, float height) {
    const Vector2f size = width > 0 ? Vector2f(width, height > 0 ? height : s_keyHeight) : Vector2f(s_keyWidth, s_keyHeight);
    NinePatchSpriteEntity* up = keyFace(kUpPath, size, "upStateSprite");
    NinePatchSpriteEntity* over = keyFace(kOverPath, size, "overStateSprite");
    NinePatchSpriteEntity* down = keyFace(kDownPath, size, "downStateSprite");

    const bool arrow = code == 16 || code == 8;
    TextEntity* text = nullptr;
    if (!arrow) {
        text = new TextEntity();
        text->setText(label);
        text->setFontStyle("keyboard");
        text->setBounds(size);
        text->setHotSpotType(ETextHotSpotTypeLeftTop);
    }
    ButtonEntity* button = new ButtonEntity(up, over, down, text);
    if (arrow) {
        SpriteEntity* sprite = new SpriteEntity();
        sprite->setName("arrow");
        RefPtr<Texture> texture = ResourceManager::getInstance()->getTexture(kArrowPath, true);
        if (texture) sprite->setTexture(texture.get());
        if (code == 16) {
            sprite->setSize(Vector2f(static_cast<int>(size.x * 0.3f), static_cast<int>(size.y * 0.5f)));
        } else {
            sprite->setSize(Vector2f(static_cast<int>(size.x * 0.2f), static_cast<int>(size.y * 0.7f)));
            sprite->setRotationDeg(270.0f);
        }
        sprite->setPosition(Vector2f(size.x * 0.5f, size.y * 0.5f));
        sprite->setRespondable(false);
        sprite->attachTo(button);
        sprite->setLocked(true);
    }
    // Set while the button still has its default name, which the track's
    // name is made from.
    button->setSFXTrackOnPress(std::string(kClickSoundPath));
    button->setHitIsAlphaTestedOnSprites(false);
    button->attachTo(m_background.get());
    button->setName("button_" + label);

    int character = 0;
    if (label.size() == 1) character = static_cast<unsigned char>(label[0]);
    else if (label == "space") character = 32;
    // A key still takes a click in the frame the keyboard object went (its
    // panel goes at the end of that frame).
    const WatchedPtr<BuiltInKeyboard> self(this);
    button->onPress.connect([self, code, character](InputResponder*, ScreenFocusInfo*) {
        if (BuiltInKeyboard* keyboard = self.get()) keyboard->onKeyPressed(code, character);
    });
    if (code == 16) {
        button->onPress.connect([self](InputResponder*, ScreenFocusInfo*) {
            if (BuiltInKeyboard* keyboard = self.get()) keyboard->onShiftPressed();
        });
    }
    return button;
}

ButtonEntity* BuiltInKeyboard::getKey(const std::string& label) const {
    auto it = m_keys.find(label);
    return it == m_keys.end() ? nullptr : it->second.get();
}

void BuiltInKeyboard::onKeyPressed(int code, int character) {
    ButtonEntity* shift = getKey("shift");
    if (shift && shift->isPressed() && code != 16) {
        if (character >= 'a' && character <= 'z') character -= 32;
        onShiftPressed();
    }
    // The path physical keys take: a press counted on top of a held key,
    // then the release, which leaves the key up.
    InputDispatcher* input = InputDispatcher::getInstance();
    input->onKey(static_cast<QeltKey>(code), true, character);
    input->onKey(static_cast<QeltKey>(code), false, character);
}

void BuiltInKeyboard::onShiftPressed() {
    ButtonEntity* shift = getKey("shift");
    if (!shift) return;
    const bool wasPressed = shift->isPressed();
    for (char c = 'a'; c <= 'z'; ++c) {
        ButtonEntity* key = getKey(std::string(1, c));
        TextEntity* text = key ? key->getOverlayTextEntity() : nullptr;
        if (!text) continue;
        const std::string letter(1, wasPressed ? c : static_cast<char>(c - 32));
        if (text->getText() != letter) text->setText(letter);
    }
    shift->setPressed(!wasPressed);
}

bool BuiltInKeyboard::isActive() const {
    SpriteEntity* background = m_background.get();
    return background && background->isRespondable();
}

void BuiltInKeyboard::toggle() {
    ensurePanel();
    SpriteEntity* background = m_background.get();
    if (m_animating || !background) return;
    m_animating = true;
    const bool shown = background->isRespondable();
    try {
        callScriptHook(shown ? "onBuiltInKeyboardHide" : "onBuiltInKeyboardShow");
    } catch (...) {
        // The script error goes on to the caller; the keyboard stays usable.
        m_animating = false;
        throw;
    }
    // The hook may have done anything, the panel's end included.
    background = m_background.get();
    if (!background) {
        m_animating = false;
        return;
    }
    const float h = m_keyboardSize.y;
    AnimationEffector* slide = new AnimationEffector();
    slide->attachTo(background);
    slide->setLifeTime(0.0f, kSlideSeconds);
    slide->setMode(0);
    slide->setKey(2, 0.0f, shown ? h : 2 * h);
    slide->setKey(2, kSlideSeconds, shown ? 2 * h : h);
    slide->setDestroysOnEnd(true);
    const WatchedPtr<BuiltInKeyboard> self(this);
    slide->onLifeTimeEnd.connect([self](Effector*) {
        if (BuiltInKeyboard* keyboard = self.get()) keyboard->changeRespondableState();
    });
    slide->play();
}

void BuiltInKeyboard::changeRespondableState() {
    Log::writeInfo("changeRespondableState()");
    if (SpriteEntity* background = m_background.get()) background->setRespondable(!background->isRespondable());
    m_animating = false;
}

void BuiltInKeyboard::callScriptHook(const char* name) {
    ScriptManager* scripts = ScriptManager::peekInstance();
    if (!scripts || !scripts->getLuaState()) return;
    // Read raw, called protected: a game's strict globals do not answer for
    // a hook it never defined. On the thread of the script whose call shows
    // or hides the keyboard, where that call's errors are raised from.
    callProtected(scripts->getRunningState(), [name](lua_State* L) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) lua_call(L, 0, 0);
        return 0;
    });
}

} // namespace QeltEngine
