#include "render/Shader.h"

#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "foundation/LuaCheckedPtrBinding.h"

namespace QeltEngine {

namespace {

// The resource manager keeps the references scripts take, so that what a
// script never hands back goes with the shader cache at shutdown instead of
// outliving it. DestroyShader releases only what a CreateShader took: a
// second DestroyShader of the same shader is refused instead of releasing a
// reference the script never had. The shader cache keeps its own reference,
// so a shader a script destroyed stays usable through the script's handle.
LuaCheckedPtr<Shader> luaCreateShader(const std::string& path) {
    ResourceManager* resources = ResourceManager::getInstance();
    RefPtr<Shader> shader = resources->getShader<Shader>(path);
    if (!shader) return LuaCheckedPtr<Shader>();
    resources->retainShaderForScript(shader.get());
    return LuaCheckedPtr<Shader>(shader.get());
}

void luaDestroyShader(Shader* shader) {
    ResourceManager* resources = ResourceManager::peekInstance();
    if (!shader || !resources || !resources->releaseShaderForScript(shader))
        Log::writeError("DestroyShader: the shader was not made by CreateShader or is destroyed already.");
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
