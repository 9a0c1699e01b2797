// The resource manager's side of the shader programs (the Shader resource
// itself belongs to the render system).
#include "foundation/Log.h"
#include "resources/ResourceManager.h"

#include "resources/TextureDevice.h"
#include "render/Shader.h"

namespace QeltEngine {

RefPtr<Shader> ResourceManager::getShader(const std::string& path) {
    return getResource<Shader>(m_shaderCache, path, true);
}

// The nine built-in programs are compiled by the render system's shader code,
// which hands them over through setBuiltinProgram. They need a GL context.
void ResourceManager::createBuiltinPrograms() {
    if (getTextureDevice()) createBuiltinShaders();
}

// A program's postLoad compiles it, so a rebuild after a context loss is its
// postLoad run again.
void ResourceManager::reloadShaders() {
    std::vector<RefPtr<Resource>> programs;
    {
        std::lock_guard<std::recursive_mutex> guard(m_cacheLock);
        for (auto& entry : m_shaderCache)
            if (entry.second->isReady()) programs.emplace_back(entry.second);
    }
    for (RefPtr<Resource>& program : m_builtinPrograms)
        if (program) programs.push_back(program);
    for (RefPtr<Resource>& program : programs) {
        program->setReady(false);
        program->postLoad();
        program->setReady(true);
    }
}

} // namespace QeltEngine
