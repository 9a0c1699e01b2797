/*
 * Makes sprites usable from Lua scripts through luabind. Script calls go through checked handles,
 * and free wrapper functions stand between the script names and the sprite's overloaded or
 * reference-returning members. The four factories differ only in the two flags they pass to
 * SpriteEntity::create. Each factory first asks EntityManager whether creation is refused after
 * teardown. Notifications are exposed as properties, so scripts attach handlers to each sprite's
 * own onStart and onFinish.
 */
#include "scene/SpriteEntity.h"
#include "scene/EntityManager.h"
#include "foundation/NotificationBinding.h"

#include "scene/SceneLuaHandlers.h"

namespace QeltEngine {

namespace {

using S = SpriteEntity;
using SpriteHandle = LuaCheckedPtr<S>;

// The second argument of create is handed on to the resource manager's texture lookup. The third
// argument makes create look the path up under the storage root instead of the shared resource
// root.
SpriteHandle createSprite(const std::string& path) {
    // When refused, the script gets an empty handle and no sprite is created. The string is the
    // script-side name of this factory.
    if (EntityManager::refusesAfterTeardown("CreateSpriteEntity")) return {};
    return SpriteHandle(S::create(path, false, false));
}
SpriteHandle createSpriteInstant(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateSpriteEntityInstant")) return {};
    return SpriteHandle(S::create(path, true, false));
}
SpriteHandle createSavedSprite(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateSavedSpriteEntity")) return {};
    return SpriteHandle(S::create(path, false, true));
}
SpriteHandle createSavedSpriteInstant(const std::string& path) {
    if (EntityManager::refusesAfterTeardown("CreateSavedSpriteEntityInstant")) return {};
    return SpriteHandle(S::create(path, true, true));
}

// Each handle points at the sprite's own notification member, so a handler a script adds is
// notified by that sprite alone.
NotificationHandle<void(Entity*)> onFinishOf(S& s) { return &s.onFinish; }
NotificationHandle<void(Entity*)> onStartOf(S& s) { return &s.onStart; }
// A named free function per overload gives luabind one unambiguous function pointer for each form
// of setSize, setAnimationSize and setAnimationFrameSize.
void setSizeInts(S& s, int w, int h) { s.setSize(w, h); }
void setSizeV(S& s, const Vector2f& v) { s.setSize(v); }
void setAnimationSizeInts(S& s, int w, int h) { s.setAnimationSize(w, h); }
void setAnimationSizeV(S& s, const Vector2f& v) { s.setAnimationSize(v); }
// These return a Vector2f by value rather than the const reference the getters hand out.
Vector2f getSizeCopy(const S& s) { return s.getSize(); }
Vector2f getFrameSizeCopy(const S& s) { return s.getAnimationFrameSize(); }
void setFrameSizeInts(S& s, int w, int h) { s.setAnimationFrameSize(w, h); }
void setFrameSizeV(S& s, const Vector2f& v) { s.setAnimationFrameSize(v); }
// Only the path overload of setTexture is reachable from scripts; an empty path clears the
// texture.
void setTexturePath(S& s, const std::string& path) { s.setTexture(path); }
void setTextureRectInts(S& s, int x, int y, int w, int h) { s.setTextureRect(x, y, w, h); }
void setTextureRectR(S& s, const Rectanglef& r) { s.setTextureRect(r); }
// play restarts from the cycle's start, or from its end when mode bit 1 is set, and then fires
// onStart.
void playOf(S& s) { s.play(); }
void stopOf(S& s) { s.stop(); }
void resumeOf(S& s) { s.resume(); }
void rewindOf(S& s, bool toEnd) { s.rewind(toEnd); }

} // namespace

void SpriteEntity::registerLua(lua_State* L) {
    using namespace luabind;
    // Names registered twice, such as setSize and setTextureRect, are told apart by luabind from
    // the arguments a script passes.
    module(L)[
        class_<S, bases<RenderedObject>, SpriteHandle>("SpriteEntity")
            .property("onFinish", &onFinishOf)
            .property("onStart", &onStartOf)
            .def("setFrame", &S::setFrame)
            .def("getFrame", &S::getFrame)
            .def("setFramesCount", &S::setFramesCount)
            .def("getFramesCount", &S::getFramesCount)
            .def("setSize", &setSizeInts)
            .def("setSize", &setSizeV)
            .def("setAnimationSize", &setAnimationSizeInts)
            .def("setAnimationSize", &setAnimationSizeV)
            .def("getSize", &getSizeCopy)
            .def("getWidth", &S::getWidth)
            .def("getHeight", &S::getHeight)
            .def("getAnimationFrameSize", &getFrameSizeCopy)
            .def("setAnimationFrameSize", &setFrameSizeInts)
            .def("setAnimationFrameSize", &setFrameSizeV)
            .def("setFPS", &S::setFPS)
            .def("getFPS", &S::getFPS)
            .def("play", &playOf)
            .def("stop", &stopOf)
            .def("resume", &resumeOf)
            .def("isPlaying", &S::isPlaying)
            .def("rewind", &rewindOf)
            .def("setMode", &S::setMode)
            .def("isSmoothed", &S::isSmoothed)
            .def("setSmoothed", &S::setSmoothed)
            .def("setTexture", &setTexturePath)
            .def("setTextureInstant", &S::setTextureInstant)
            .def("setTextureRect", &setTextureRectInts)
            .def("setTextureRect", &setTextureRectR)
            .def("changeTextureRect", &S::changeTextureRect)
            .def("setTextureWrapMode", &S::setTextureWrapMode),
        def("CreateSpriteEntity", &createSprite),
        def("CreateSpriteEntityInstant", &createSpriteInstant),
        def("CreateSavedSpriteEntity", &createSavedSprite),
        def("CreateSavedSpriteEntityInstant", &createSavedSpriteInstant)
    ];
}

} // namespace QeltEngine
