#include "app/ScriptGlobalsLua.h"

#include "foundation/Colorf.h"
#include "foundation/EngineConstants.h"
#include "foundation/FileSystem.h"
#include "foundation/Rectangle.h"
#include "foundation/Triangulation.h"
#include "foundation/Vector2.h"
#include "foundation/Matrix44.h"
#include "foundation/Vector3.h"
#include "resources/Texture.h"
#include "scene/RenderedObject.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "foundation/LuaListedHolder.h"
#include "app/ScriptHelpers.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "input/QeltKey.h"

#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace QeltEngine {

namespace {

// A matrix element for scripts; an index outside 0..15 is a Lua error.
float matrixElement(const Matrix44& m, int index) {
    if (index < 0 || index > 15) throw std::out_of_range("matrix element " + std::to_string(index));
    return m.m[index];
}

// ---- container wrappers: 0-based, and never touching memory outside the
// elements (a bad index is a Lua error) ----

void checkIndex(std::size_t size, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= size)
        throw std::out_of_range("index " + std::to_string(index) + " is outside 0.." +
                                std::to_string(static_cast<long long>(size) - 1));
}

template <class V>
typename V::value_type vectorGet(const V& v, int index) {
    checkIndex(v.size(), index);
    return v[static_cast<std::size_t>(index)];
}
template <class V>
void vectorErase(V& v, int index) {
    checkIndex(v.size(), index);
    v.erase(v.begin() + index);
}
template <class V>
void vectorPushBack(V& v, const typename V::value_type& value) { v.push_back(value); }
template <class V>
int vectorSize(const V& v) { return static_cast<int>(v.size()); }
template <class V>
void vectorClear(V& v) { v.clear(); }

template <class V>
luabind::class_<V> vectorClass(const char* name) {
    using namespace luabind;
    return class_<V>(name)
        .def(constructor<>())
        .def("push_back", &vectorPushBack<V>)
        .def("get", &vectorGet<V>)
        .def("size", &vectorSize<V>)
        .def("erase", &vectorErase<V>)
        .def("clear", &vectorClear<V>);
}

// ---- math values: getters hand out copies, never references into a value
// Lua may collect ----

Vector2f rectLeftTop(const Rectanglef& r) { return r.getLeftTop(); }
Vector2f rectLeftBottom(const Rectanglef& r) { return r.getLeftBottom(); }
Vector2f rectRightTop(const Rectanglef& r) { return r.getRightTop(); }
Vector2f rectRightBottom(const Rectanglef& r) { return r.getRightBottom(); }

// ---- free functions ----

bool isDebugMode() { return false; }

// The texture lives as long as the handle createEmptyTexture returned: a
// table with weak keys maps the handle to an anchor whose finaliser gives the
// reference back once the handle is collected. Other handles of the same texture (from a sprite, say) are checked
// ones and are refused once it is gone.
const char* const kTextureAnchor = "QeltEngine.ScriptTextureAnchor";

// The reference an anchor holds, outside Lua's memory: listed with the
// state, so it is given back however the state closes (an anchor made while
// it closes is never finalized).
class TextureAnchor final : public LuaListedHolder {
public:
    explicit TextureAnchor(Texture* texture) : m_texture(texture) {}

private:
    void destroyAndFree() override { delete this; }

    RefPtr<Texture> m_texture;
};

int releaseTextureAnchor(lua_State* L) {
    auto** slot = static_cast<TextureAnchor**>(luaL_checkudata(L, 1, kTextureAnchor));
    delete *slot;
    *slot = nullptr;
    return 0;
}

// Makes the texture and pushes its handle, anchored: the status of the
// protected part, with the handle (or the error) on top. Its own frame ends
// before the caller raises, so the reference it holds is always let go.
int pushEmptyTexture(lua_State* L, const Vector2f& size, const char* name) {
    RefPtr<Texture> texture = createEmptyTexture(size, name);
    Texture* made = texture.get();
    // The handle and the anchor live here, outside the protected call:
    // nothing in the body's frame has a destructor that a raise would skip.
    // The anchor is the userdata's once it is in place.
    const LuaCheckedPtr<Texture> handle(made);
    // Its value owns it: kept only while a script holds it.
    if (handle.record() && !handle.record()->hasAnchoredValue()) handle.record()->noteOwnedByItsValue();
    std::unique_ptr<TextureAnchor> anchor(made ? new TextureAnchor(made) : nullptr);
    return runProtected(
        L,
        [made, &handle, &anchor](lua_State* S) {
            luabind::detail::convert_to_lua(S, handle);
            if (!made) return 1;
            // anchors: a table with weak keys, handle -> anchor, in the registry.
            lua_rawgetp(S, LUA_REGISTRYINDEX, kTextureAnchor);
            if (!lua_istable(S, -1)) {
                lua_pop(S, 1);
                lua_newtable(S);
                lua_newtable(S);
                lua_pushliteral(S, "k");
                lua_setfield(S, -2, "__mode");
                lua_setmetatable(S, -2);
                lua_pushvalue(S, -1);
                lua_rawsetp(S, LUA_REGISTRYINDEX, kTextureAnchor);
            }
            lua_pushvalue(S, -2);
            auto** slot = static_cast<TextureAnchor**>(lua_newuserdata(S, sizeof(TextureAnchor*)));
            *slot = nullptr;
            if (luaL_newmetatable(S, kTextureAnchor)) {
                lua_pushcfunction(S, &releaseTextureAnchor);
                lua_setfield(S, -2, "__gc");
            }
            lua_setmetatable(S, -2);
            *slot = anchor.release();
            (*slot)->list(S);
            lua_rawset(S, -3);
            lua_pop(S, 1);
            return 1;
        },
        1);
}

int createEmptyTextureForScript(lua_State* L) {
    boost::optional<Vector2f> size =
        luabind::object_cast_nothrow<Vector2f>(luabind::object(luabind::from_stack(L, 1)));
    if (!size || lua_type(L, 2) != LUA_TSTRING)
        return luaL_error(L, "createEmptyTexture: expects (Vector2f size, string name)");
    if (pushEmptyTexture(L, *size, lua_tostring(L, 2)) != LUA_OK) return lua_error(L);
    return 1;
}

void printCallStackFromScript() {
    ScriptManager::getInstance()->printCallStack();
}

// Lua numbers become 32-bit integers by rounding to nearest (ties to even);
// anything outside the 32-bit range (or not a number) becomes the lowest one.
int32_t toInt32(double value) {
    double r = std::nearbyint(value);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

int bitwiseAnd(double a, double b) { return toInt32(a) & toInt32(b); }
int bitwiseOr(double a, double b) { return toInt32(a) | toInt32(b); }
int bitwiseXor(double a, double b) { return toInt32(a) ^ toInt32(b); }
int bitwiseNot(double a) { return ~toInt32(a); }
int bitwiseShiftLeft(double value, double count) {
    uint32_t bits = static_cast<uint32_t>(toInt32(value)) << (toInt32(count) & 31);
    return static_cast<int32_t>(bits);
}
int bitwiseShiftRight(double value, double count) {
    return toInt32(value) >> (toInt32(count) & 31); // arithmetic: the sign is copied in
}

} // namespace

void registerScriptGlobalFunctions(lua_State* L) {
    using namespace luabind;
    module(L)[
        // vector_entity is registered with Entity, vector_profiles with the
        // profiles manager.
        vectorClass<std::vector<unsigned short>>("vector_unsigned_short"),
        vectorClass<std::vector<Vector2f>>("vector_Vector2f"),
        vectorClass<std::vector<float>>("vector_float"),
        vectorClass<std::vector<std::string>>("vector_string"),

        class_<Colorf>("Colorf")
            .def(constructor<>())
            .def(constructor<float, float, float, float>())
            .def_readwrite("r", &Colorf::r)
            .def_readwrite("g", &Colorf::g)
            .def_readwrite("b", &Colorf::b)
            .def_readwrite("a", &Colorf::a)
            .def("getR", &Colorf::getR)
            .def("getG", &Colorf::getG)
            .def("getB", &Colorf::getB)
            .def("getA", &Colorf::getA),

        class_<Rectanglef>("Rectanglef")
            .def(constructor<>())
            .def(constructor<float, float, float, float>())
            .def(constructor<float, float>())
            .def("getLeftTop", &rectLeftTop)
            .def("getLeftBottom", &rectLeftBottom)
            .def("getRightTop", &rectRightTop)
            .def("getRightBottom", &rectRightBottom)
            .def("getWidth", &Rectanglef::getWidth)
            .def("getHeight", &Rectanglef::getHeight)
            .def("setOrigin", &Rectanglef::setOrigin)
            .def("setSize", &Rectanglef::setSize)
            .def("getSize", &Rectanglef::getSize)
            .def("getCenter", &Rectanglef::getCenter)
            .def("isInside", &Rectanglef::isInside),

        // Elements 0 to 15, row by row (translation in 12, 13, 14).
        class_<Matrix44>("Matrix44")
            .def(constructor<>())
            .def("get", &matrixElement),

        class_<Vector3>("Vector3")
            .def(constructor<>())
            .def(constructor<float, float, float>())
            .def_readwrite("x", &Vector3::x)
            .def_readwrite("y", &Vector3::y)
            .def_readwrite("z", &Vector3::z)
            .def("lengthSq", &Vector3::lengthSq)
            .def("length", &Vector3::length)
            .def(-self)
            .def(self == self)
            .def(self + self)
            .def(self - self)
            .def(self * self)
            .def(self / self)
            .def(self * float())
            .def(self / float()),

        class_<Vector2f>("Vector2f")
            .def(constructor<>())
            .def(constructor<float, float>())
            .def_readwrite("x", &Vector2f::x)
            .def_readwrite("y", &Vector2f::y)
            .def("lengthSq", &Vector2f::lengthSq)
            .def("length", &Vector2f::length)
            .def("dot", &Vector2f::dot)
            .def("normalize", &Vector2f::normalize)
            .def("normalized", &Vector2f::normalized)
            .def("angleRadToAxisX", &Vector2f::angleRadToAxisX)
            .def("angleDegToAxisX", &Vector2f::angleDegToAxisX)
            .def("rotatedRad", &Vector2f::rotatedRad)
            .def("rotateRad", static_cast<void (Vector2f::*)(float)>(&Vector2f::rotateRad))
            .def("rotateRad",
                 static_cast<void (Vector2f::*)(const Vector2f&, float)>(&Vector2f::rotateRad))
            .def("rotatedDeg", &Vector2f::rotatedDeg)
            .def("rotateDeg", static_cast<void (Vector2f::*)(float)>(&Vector2f::rotateDeg))
            .def("rotateDeg",
                 static_cast<void (Vector2f::*)(const Vector2f&, float)>(&Vector2f::rotateDeg))
            .def(-self)
            .def(self == self)
            .def(self + self)
            .def(self - self)
            .def(self * self)
            .def(self / self)
            .def(self * float())
            .def(self / float()),

        def("ExtractFileExtention", &ExtractFileExtention),
        def("GetParentFolderPath", &GetParentFolderPath),
        def("ExtractFileName", &ExtractFileName),
        def("isDebugMode", &isDebugMode),
        def("printCallStack", &printCallStackFromScript),
        // The geometry helpers (isPointInSprite ... reflectMeshAtLine) are
        // registered by the scene right after this block.
        def("saveFramebufferToFile", &saveFramebufferToFile),
        def("deleteSavedFile", &deleteSavedFile),
        def("renderToFile", &renderToFile),
        def("saveTextureToFile", &saveTextureToFile),
        def("triangulation", &triangulation),
        def("bitwise_and", &bitwiseAnd),
        def("bitwise_or", &bitwiseOr),
        def("bitwise_xor", &bitwiseXor),
        def("bitwise_not", &bitwiseNot),
        def("bitwise_shift_left", &bitwiseShiftLeft),
        def("bitwise_shift_right", &bitwiseShiftRight)
    ];
    lua_register(L, "createEmptyTexture", &createEmptyTextureForScript);
}

void registerScriptConstants(lua_State* L) {
    luabind::object globals = luabind::globals(L);
    globals["OS_WIN32"] = true;
    globals["OS_DESKTOP"] = true;
    for (int i = 0; i < kQeltKeyConstantCount; ++i)
        globals[kQeltKeyConstants[i].luaName] = kQeltKeyConstants[i].value;
    globals["DEFAULT_TAG_NAME"] = std::string(kDefaultTagName);
    // getOnCursorInit (the static cursor notification) joins with the
    // Notification_CursorEntity class once cursor entities exist.
}

} // namespace QeltEngine
