/*
 * Binds ButtonEntity for Lua. The small free functions reshape the class's getters, setters and
 * overloads into plain functions the binding can register. registerLua installs the ButtonEntity
 * class, based on ControlEntity and held through LuaCheckedPtr, together with five
 * CreateButtonEntity factories. Every factory first asks EntityManager::refusesAfterTeardown and,
 * when refused, returns an empty pointer instead of a new button.
 */
#include "ui/ButtonEntity.h"
#include "scene/EntityManager.h"
#include "foundation/NotificationBinding.h"

#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

using B = ButtonEntity;

// Returns a pointer to the button's own onPress member, so handlers that scripts connect are
// attached to this button's notification.
LuaCheckedPtr<B::EventNotification> onPressOf(B& b) { return &b.onPress; }
// A state without a sprite comes back as a LuaCheckedPtr holding null.
LuaCheckedPtr<SpriteEntity> upOf(const B& b) { return LuaCheckedPtr<SpriteEntity>(b.getStateUpSprite()); }
LuaCheckedPtr<SpriteEntity> overOf(const B& b) { return LuaCheckedPtr<SpriteEntity>(b.getStateOverSprite()); }
LuaCheckedPtr<SpriteEntity> downOf(const B& b) { return LuaCheckedPtr<SpriteEntity>(b.getStateDownSprite()); }
LuaCheckedPtr<TextEntity> overlayOf(const B& b) { return LuaCheckedPtr<TextEntity>(b.getOverlayTextEntity()); }
// Each setter goes through installSprite via the inline header setter.
void setUp(B& b, SpriteEntity* s) { b.setSpriteOnStateUp(s); }
void setOver(B& b, SpriteEntity* s) { b.setSpriteOnStateOver(s); }
void setDown(B& b, SpriteEntity* s) { b.setSpriteOnStateDown(s); }
// setActiveRectSize is overloaded, so each overload gets its own wrapper. Both are registered
// under one Lua name, and luabind picks the wrapper by its arguments: two numbers or one vector.
void setActiveRectSizeWH(B& b, float w, float h) { b.setActiveRectSize(w, h); }
void setActiveRectSizeV(B& b, const Vector2f& size) { b.setActiveRectSize(size); }
// The track and path wrappers share a Lua name and are told apart by argument type. A string
// builds a new track from that sound file.
void pressTrack(B& b, Entity* t) { b.setSFXTrackOnPress(t); }
void pressPath(B& b, const std::string& p) { b.setSFXTrackOnPress(p); }
void focusInTrack(B& b, Entity* t) { b.setSFXTrackOnFocusIn(t); }
void focusInPath(B& b, const std::string& p) { b.setSFXTrackOnFocusIn(p); }
void focusOutTrack(B& b, Entity* t) { b.setSFXTrackOnFocusOut(t); }
void focusOutPath(B& b, const std::string& p) { b.setSFXTrackOnFocusOut(p); }

// Three sprites and no overlay text.
LuaCheckedPtr<B> createFromSprites(SpriteEntity* up, SpriteEntity* over, SpriteEntity* down) {
    if (EntityManager::refusesAfterTeardown("CreateButtonEntity")) return {};
    return LuaCheckedPtr<B>(new B(up, over, down));
}
// One path alone means a texture with three bands: up, over and down.
LuaCheckedPtr<B> createFromBands(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateButtonEntity")) return {};
    return LuaCheckedPtr<B>(new B(path, 3));
}
// framesCount is passed on unchanged; the constructor decides what a count other than 2 or 3 does.
LuaCheckedPtr<B> createFromBandsCount(const std::string& path, int framesCount) {
    if (EntityManager::refusesAfterTeardown("CreateButtonEntity")) return {};
    return LuaCheckedPtr<B>(new B(path, framesCount));
}
LuaCheckedPtr<B> createFromPaths(const std::string& upPath, const std::string& overPath,
                                 const std::string& downPath) {
    // The teardown check comes before any sprite is created, so a refused call allocates nothing.
    if (EntityManager::refusesAfterTeardown("CreateButtonEntity")) return {};
    SpriteEntity* up = new SpriteEntity();
    SpriteEntity* over = new SpriteEntity();
    SpriteEntity* down = new SpriteEntity();
    up->setTexture(upPath);
    // An empty over or down path reuses the up texture. For example, ("a.png", "", "") gives three
    // sprites, all showing a.png.
    over->setTexture(overPath.empty() ? upPath : overPath);
    down->setTexture(downPath.empty() ? upPath : downPath);
    return LuaCheckedPtr<B>(new B(up, over, down));
}
LuaCheckedPtr<B> createFromSpritesText(SpriteEntity* up, SpriteEntity* over, SpriteEntity* down,
                                       TextEntity* text) {
    if (EntityManager::refusesAfterTeardown("CreateButtonEntity")) return {};
    return LuaCheckedPtr<B>(new B(up, over, down, text));
}

} // namespace

// The five CreateButtonEntity overloads differ by argument count or type. Three sprites and three
// strings both take three arguments, so luabind tells them apart only by the argument types.
void ButtonEntity::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<B, bases<ControlEntity>, LuaCheckedPtr<B>>("ButtonEntity")
            .property("onPress", &onPressOf)
            .def("getStateUpSprite", &upOf)
            .def("setSpriteOnStateUp", &setUp)
            .def("getStateOverSprite", &overOf)
            .def("setSpriteOnStateOver", &setOver)
            .def("getStateDownSprite", &downOf)
            .def("setSpriteOnStateDown", &setDown)
            .def("getOverlayTextEntity", &overlayOf)
            .def("setText", &B::setText)
            .def("getText", &B::getText)
            .def("setActiveRectSize", &setActiveRectSizeWH)
            .def("setActiveRectSize", &setActiveRectSizeV)
            .def("setActiveRect", &B::setActiveRect)
            .def("removeActiveRect", &B::removeActiveRect)
            .def("setPressed", &B::setPressed)
            .def("setSFXTrackOnPress", &pressTrack)
            .def("setSFXTrackOnPress", &pressPath)
            .def("setSFXTrackOnFocusIn", &focusInTrack)
            .def("setSFXTrackOnFocusIn", &focusInPath)
            .def("setSFXTrackOnFocusOut", &focusOutTrack)
            .def("setSFXTrackOnFocusOut", &focusOutPath)
            .def("setHitIsAlphaTested", &B::setHitIsAlphaTestedOnSprites),
        def("CreateButtonEntity", &createFromSprites),
        def("CreateButtonEntity", &createFromBands),
        def("CreateButtonEntity", &createFromBandsCount),
        def("CreateButtonEntity", &createFromPaths),
        def("CreateButtonEntity", &createFromSpritesText)
    ];
}

} // namespace QeltEngine
