#include "render/Shader.h"

#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <map>

namespace QeltEngine {

namespace {

// The references scripts took with CreateShader, by shader. DestroyShader
// releases only what a CreateShader took: a second DestroyShader of the same
// shader is refused instead of releasing a reference the script never had.
// The shader cache keeps its own reference, so a shader a script destroyed
// stays usable through the script's handle.
std::map<Shader*, int>& scriptReferences() {
    static std::map<Shader*, int> references;
    return references;
}

LuaCheckedPtr<Shader> luaCreateShader(const std::string& path) {
    RefPtr<Shader> shader = ResourceManager::getInstance()->getShader<Shader>(path);
    if (!shader) return LuaCheckedPtr<Shader>();
    shader->retain();
    ++scriptReferences()[shader.get()];
    return LuaCheckedPtr<Shader>(shader.get());
}

void luaDestroyShader(Shader* shader) {
    auto& references = scriptReferences();
    auto it = references.find(shader);
    if (!shader || it == references.end()) {
        Log::writeError("DestroyShader: the shader was not made by CreateShader or is destroyed already.");
        return;
    }
    if (--it->second == 0) references.erase(it);
    shader->release();
}

// Script values have no address that outlives the call: the shader keeps
// copies of them.
void luaSetIntByRef(Shader& shader, const std::string& name, int value) {
    shader.setIntByValueRef(name, value);
}
void luaSetFloatByRef(Shader& shader, const std::string& name, float value) {
    shader.setFloatByValueRef(name, value);
}
void luaSetMatrix(Shader& shader, const std::string& name, const Matrix44* matrix) {
    if (matrix) shader.setMatrixCopy(name, *matrix);
}
void luaSetTexture(Shader& shader, const std::string& name, Texture* texture) {
    shader.setTexture(name, texture);
}
void luaSetMatrixSemantic(Shader& shader, const std::string& name, int semantic) {
    if (semantic < EMatrixWorld || semantic > EMatrixWorldInverseTransposed) {
        Log::writeError("Shader::setMatrixSemantic: unknown semantic %d for '%s'.", semantic, name.c_str());
        return;
    }
    shader.setMatrixSemantic(name, static_cast<MatrixSemantic>(semantic));
}

} // namespace

void Shader::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<Shader, Resource, LuaCheckedPtr<Shader>>("Shader")
            .def("setMatrixSemantic", &luaSetMatrixSemantic)
            .def("setFloat", &Shader::setFloat)
            .def("setFloatByRef", &luaSetFloatByRef)
            .def("setInt", &Shader::setInt)
            .def("setIntByRef", &luaSetIntByRef)
            .def("setMatrix", &luaSetMatrix)
            .def("setTexture", &luaSetTexture)
            .enum_("MatrixSemantic")[
                value("EMatrixWorld", EMatrixWorld),
                value("EMatrixProj", EMatrixProj),
                value("EMatrixView", EMatrixView),
                value("EMatrixWorldProj", EMatrixWorldProj),
                value("EMatrixWorldViewProj", EMatrixWorldViewProj),
                value("EMatrixViewProj", EMatrixViewProj),
                value("EMatrixWorldInverseTransposed", EMatrixWorldInverseTransposed)
            ],
        def("CreateShader", &luaCreateShader),
        def("DestroyShader", &luaDestroyShader)
    ];
}

} // namespace QeltEngine
