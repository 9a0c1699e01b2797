/*
 * Exposes RenderedObject to Lua scripts. Small free functions adapt members for binding: they
 * return references as value copies, turn script integers into the blend and filter enums, and
 * wrap raw texture and surface pointers in LuaCheckedPtr. registerLua first registers two
 * texture-memory queries, the class with its methods, and the CreateRenderedObject factory in one
 * luabind module. It then adds fast-call entries for the per-frame accessors and publishes the
 * enum values as integer globals, so scripts pass the same numbers the casting adapters expect.
 */
#include "scene/RenderedObject.h"
#include "scene/EntityManager.h"

#include "foundation/LuaFastMethod.h"

#include "render/Shader.h"
#include "render/Surface.h"
#include "resources/Texture.h"
#include "scene/QeltKind.h"
#include "scene/SceneLuaHandlers.h"

#include <vector>

namespace QeltEngine {

namespace {

using R = RenderedObject;

// Script-side constructor; once the entity manager reports teardown it hands back an empty
// LuaCheckedPtr instead of allocating a new object.
LuaCheckedPtr<R> createRenderedObject() {
    if (EntityManager::refusesAfterTeardown("CreateRenderedObject")) return {};
    return LuaCheckedPtr<R>(new R());
}
// getTexture on the object may yield null, which is wrapped as is.
LuaCheckedPtr<Texture> getTextureHandle(const R& o) { return LuaCheckedPtr<Texture>(o.getTexture()); }
// Goes through updateBoundingBox, so a dirty box is recomputed before the script sees it; the
// result is a copy, not a reference into the object.
Rectanglef getBoundingBoxCopy(R& o) { return o.updateBoundingBox(); }
// These getters return the value by copy, so the script holds a snapshot rather than a reference
// into the object's fields.
Vector2f getPositionCopy(const R& o) { return o.getPosition(); }
Vector2f getHotSpotCopy(const R& o) { return o.getHotSpot(); }
Vector2f getScaleCopy(const R& o) { return o.getScale(); }
Colorf getColorCopy(const R& o) { return o.getColor(); }
// Past the surface count getSurface yields null; with zero surfaces, any index gives a null
// handle.
LuaCheckedPtr<Surface> getSurfaceHandle(R& o, uint16_t index) { return LuaCheckedPtr<Surface>(o.getSurface(index)); }
// Two setHotSpot adapters, one taking x and y and one a vector, are both bound under the same
// script name as overloads.
void setHotSpotXY(R& o, float x, float y) { o.setHotSpot(Vector2f(x, y)); }
void setHotSpotV(R& o, const Vector2f& v) { o.setHotSpot(v); }
// The three setScale adapters cover (x, y), a single uniform factor (setScale(2) gives scale 2,2)
// and a vector.
void setScaleXY(R& o, float x, float y) { o.setScale(Vector2f(x, y)); }
void setScaleF(R& o, float s) { o.setScale(Vector2f(s, s)); }
void setScaleV(R& o, const Vector2f& v) { o.setScale(v); }
void setColor4(R& o, float r, float g, float b, float a) { o.setColor(Colorf(r, g, b, a)); }
void setColorC(R& o, const Colorf& c) { o.setColor(c); }
// The script integer is cast straight to the enum, so setBlend(3) selects EBlendModeColorAdd,
// matching the globals published at the end of registerLua.
void setBlendInt(R& o, int mode) { o.setBlend(static_cast<EBlendMode>(mode)); }
int getBlendInt(const R& o) { return o.getBlend(); }
// Filter modes travel as plain integers in both directions: 0 is nearest and 1 is linear, for the
// min and the mag filter alike.
void setMinFilter(R& o, int m) { o.setTextureMinFilteringMode(static_cast<ETextureMinFilteringMode>(m)); }
int getMinFilter(const R& o) { return o.getTextureMinFilteringMode(); }
void setMagFilter(R& o, int m) { o.setTextureMagFilteringMode(static_cast<ETextureMagFilteringMode>(m)); }
int getMagFilter(const R& o) { return o.getTextureMagFilteringMode(); }

// Lua "getEntityTexturesMemoryUsage" and "getEntityTreeTexturesMemoryUsage":
// the memory of the loaded textures of one object, or of a whole tree.
unsigned entityTexturesMemory(RenderedObject* object) {
    // A null object counts as zero memory.
    if (!object) return 0;
    unsigned total = 0;
    // Slots with no surface, surfaces with no texture and textures that are not yet ready all add
    // nothing; only ready textures contribute their memory.
    for (uint16_t i = 0; i < object->getSurfacesCount(); ++i)
        if (Surface* surface = object->getSurface(i))
            if (Texture* texture = surface->getTexture())
                if (texture->isReady()) total += texture->getMemory();
    return total;
}

// Sums entityTexturesMemory over the entity and all its descendants.
unsigned entityTreeTexturesMemory(Entity* entity) {
    // A stack of what is still to count: a subtree of any depth takes no
    // machine stack.
    unsigned total = 0;
    // Children are pushed and popped last-first; visiting order does not affect the sum.
    std::vector<Entity*> toVisit;
    if (entity) toVisit.push_back(entity);
    while (!toVisit.empty()) {
        Entity* e = toVisit.back();
        toVisit.pop_back();
        // Only rendered objects add memory, but the children of every entity are still pushed: a
        // plain Entity holding two sprites reports the sum of both sprites.
        if (e->isOfKind(QELT_KIND_RENDERED_OBJECT)) total += entityTexturesMemory(static_cast<RenderedObject*>(e));
        for (Entity* child : e->getChilds()) toVisit.push_back(child);
    }
    return total;
}

} // namespace

// Must run after Entity is registered, since the class names Entity as its base.
void RenderedObject::registerLua(lua_State* L) {
    using namespace luabind;
    // Names bound several times (setHotSpot, setScale, setColor) become overloads chosen by the
    // script's arguments; getters of references go through the copy adapters above.
    module(L)[
        def("getEntityTexturesMemoryUsage", &entityTexturesMemory),
        def("getEntityTreeTexturesMemoryUsage", &entityTreeTexturesMemory),
        class_<R, bases<Entity>, LuaCheckedPtr<R>>("RenderedObject")
            .def("getTexture", &getTextureHandle)
            .def("setOpacity", &R::setOpacity)
            .def("getOpacity", &R::getOpacity)
            .def("setScrOpacity", &R::setScrOpacity)
            .def("getScrOpacity", &R::getScrOpacity)
            .def("setX", &R::setX)
            .def("setScrX", &R::setScrX)
            .def("getX", &R::getX)
            .def("getScrX", &R::getScrX)
            .def("setY", &R::setY)
            .def("setScrY", &R::setScrY)
            .def("getY", &R::getY)
            .def("getScrY", &R::getScrY)
            .def("setXY", &R::setXY)
            .def("setScrXY", &R::setScrXY)
            .def("setScrPosition", &R::setScrPosition)
            .def("getScrPosition", &R::getScrPosition)
            .def("setPosition", &R::setPosition)
            .def("getPosition", &getPositionCopy)
            .def("setHotSpot", &setHotSpotXY)
            .def("setHotSpot", &setHotSpotV)
            .def("getHotSpot", &getHotSpotCopy)
            .def("setScale", &setScaleXY)
            .def("setScale", &setScaleF)
            .def("setScale", &setScaleV)
            .def("setScaleX", &R::setScaleX)
            .def("setScaleY", &R::setScaleY)
            .def("getScale", &getScaleCopy)
            .def("setScrScale", &R::setScrScale)
            .def("getScrScale", &R::getScrScale)
            .def("setColor", &setColor4)
            .def("setColor", &setColorC)
            .def("getColor", &getColorCopy)
            .def("getRotationDeg", &R::getRotationDeg)
            .def("getScrRotationDeg", &R::getScrRotationDeg)
            .def("getRotationRad", &R::getRotationRad)
            .def("getScrRotationRad", &R::getScrRotationRad)
            .def("setRotationDeg", &R::setRotationDeg)
            .def("setScrRotationDeg", &R::setScrRotationDeg)
            .def("setRotationRad", &R::setRotationRad)
            .def("setScrRotationRad", &R::setScrRotationRad)
            .def("setShader", &R::setShader)
            .def("setBlend", &setBlendInt)
            .def("getBlend", &getBlendInt)
            .def("setBoundingBox", &R::setBoundingBox)
            .def("getBoundingBox", &getBoundingBoxCopy)
            .def("getScrBoundingBox", &R::getScrBoundingBox)
            .def("setHitIsAlphaTested", &R::setHitIsAlphaTested)
            .def("isHitAlphaTested", &R::isHitAlphaTested)
            .def("getSurface", &getSurfaceHandle)
            .def("calculateBoundingBoxFromChildren", &R::calculateBoundingBoxFromChildren)
            .def("directUpdateWorldMatrix", &R::directUpdateWorldMatrix)
            .def("setTextureMinFilteringMode", &setMinFilter)
            .def("getTextureMinFilteringMode", &getMinFilter)
            .def("setTextureMagFilteringMode", &setMagFilter)
            .def("getTextureMagFilteringMode", &getMagFilter)
            .def("setMaskObject", &R::setMaskObject)
            .def("setIsMask", &R::setIsMask)
            .def("setMaskInside", &R::setMaskInside)
            .def("screenToLocal", &R::screenToLocal)
            .def("localToScreen", &R::localToScreen)
            .def("setScissorBox", &R::setScissorBox),
        def("CreateRenderedObject", &createRenderedObject)
    ];
    // What scripts call on many objects every frame; derived classes
    // registered later inherit these entries.
    addLuaFastMethod<&R::setXY>(L, "setXY");
    // Each fast entry binds one member or adapter directly under a script name that the class
    // table also defines.
    addLuaFastMethod<&R::setX>(L, "setX");
    addLuaFastMethod<&R::setY>(L, "setY");
    addLuaFastMethod<&R::getX>(L, "getX");
    addLuaFastMethod<&R::getY>(L, "getY");
    addLuaFastMethod<&R::setScrXY>(L, "setScrXY");
    addLuaFastMethod<&R::setScrX>(L, "setScrX");
    addLuaFastMethod<&R::setScrY>(L, "setScrY");
    addLuaFastMethod<&R::getScrX>(L, "getScrX");
    addLuaFastMethod<&R::getScrY>(L, "getScrY");
    addLuaFastMethod<&R::setRotationDeg>(L, "setRotationDeg");
    addLuaFastMethod<&R::setRotationRad>(L, "setRotationRad");
    addLuaFastMethod<&R::getRotationDeg>(L, "getRotationDeg");
    addLuaFastMethod<&R::getRotationRad>(L, "getRotationRad");
    // The fast setScale entry takes the (x, y) form and the fast setColor entry the four-float
    // form; the other overloads stay reachable only through the module bindings.
    addLuaFastMethod<&setScaleXY>(L, "setScale");
    addLuaFastMethod<&R::setScaleX>(L, "setScaleX");
    addLuaFastMethod<&R::setScaleY>(L, "setScaleY");
    addLuaFastMethod<&R::setOpacity>(L, "setOpacity");
    addLuaFastMethod<&R::getOpacity>(L, "getOpacity");
    addLuaFastMethod<&setColor4>(L, "setColor");
    // Globals carry the same integers as the enums, so a script writes setBlend(EBlendModeOverlay)
    // rather than setBlend(5).
    globals(L)["EBlendModeDisable"] = static_cast<int>(EBlendModeDisable);
    globals(L)["EBlendModeDefault"] = static_cast<int>(EBlendModeDefault);
    globals(L)["EBlendModeColorMul"] = static_cast<int>(EBlendModeColorMul);
    globals(L)["EBlendModeColorAdd"] = static_cast<int>(EBlendModeColorAdd);
    globals(L)["EBlendModePremultipliedAlpha"] = static_cast<int>(EBlendModePremultipliedAlpha);
    globals(L)["EBlendModeOverlay"] = static_cast<int>(EBlendModeOverlay);
    // The filtering constants are published the same way, for setTextureMinFilteringMode and
    // setTextureMagFilteringMode.
    globals(L)["ETextureFilteringMinNearest"] = static_cast<int>(ETextureFilteringMinNearest);
    globals(L)["ETextureFilteringMinLinear"] = static_cast<int>(ETextureFilteringMinLinear);
    globals(L)["ETextureFilteringMagNearest"] = static_cast<int>(ETextureFilteringMagNearest);
    globals(L)["ETextureFilteringMagLinear"] = static_cast<int>(ETextureFilteringMagLinear);
}

} // namespace QeltEngine
