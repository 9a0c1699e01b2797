#pragma once
#include "foundation/Singleton.h"
#include "foundation/Validated.h"
#include "foundation/Vector2.h"
#include "scene/WatchedPtr.h"

#include <map>
#include <string>

struct lua_State;

namespace QeltEngine {

class ButtonEntity;
class Effector;
class SpriteEntity;

// The engine's own on-screen keyboard: a translucent panel half as high as
// the base world, with 41 keys, that slides in from below the base world and
// back when a script toggles it. A click on a key sends the key's press and
// release through the input dispatcher's key signal, the way physical keys
// come, so whatever holds the keyboard focus types. It lives in the window
// manager's service window; scripts reach it through getBuiltInKeyboard.
// Destroyed with the game entity's children, it is made again on next use.
class BuiltInKeyboard : public Singleton<BuiltInKeyboard>, public Validated {
public:
    static constexpr float kSlideSeconds = 0.6f;

    // Slides in when hidden, out when shown; ignored while a slide runs.
    void toggle();
    // Makes the panel and its keys again, hidden, when they were destroyed
    // (the service window goes with the game entity's children); toggle and
    // the scripts' getBuiltInKeyboard call it.
    void ensurePanel();
    // True while the panel takes pointers: shown, or sliding out.
    bool isActive() const;
    bool isAnimating() const { return m_animating; }

    // Null once the panel is gone (after destroy) or for an unknown label.
    ButtonEntity* getKey(const std::string& label) const;
    SpriteEntity* getBackground() const { return m_background.get(); }
    const Vector2f& getKeyboardSize() const { return m_keyboardSize; }
    static float getKeyWidth();
    static float getKeyHeight();

    static const char* const kFontPath;
    static const char* const kClickSoundPath;

    static void registerLua(lua_State* L);

protected:
    BuiltInKeyboard();
    ~BuiltInKeyboard() override;
    void init() override;
    // Removes the panel (with its keys), then the keyboard object.
    void destroy() override;

private:
    void buildPanel();
    void buildKeys();
    ButtonEntity* createKey(const std::string& label, int code, float width, float height);
    void onKeyPressed(int code, int character);
    void onShiftPressed();
    void changeRespondableState();
    void callScriptHook(const char* name);

    WatchedPtr<SpriteEntity> m_background;
    std::map<std::string, WatchedPtr<ButtonEntity>> m_keys;
    Vector2f m_keyboardSize;
    bool m_animating = false;
};

} // namespace QeltEngine
