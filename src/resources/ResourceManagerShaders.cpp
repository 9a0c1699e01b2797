// The resource manager's side of the shader programs (the Shader resource
// itself belongs to the render system).
#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "resources/ResourceManager.h"

#include "resources/BuiltinProgramBuilder.h"
#include "resources/TextureDevice.h"

namespace QeltEngine {

// The nine built-in programs are compiled by the render system's shader code
// (its builder), which hands them over through setBuiltinProgram. They need a
// GL context.
void ResourceManager::createBuiltinPrograms() {
    if (!getTextureDevice()) return;
    if (BuiltinProgramBuilder build = getBuiltinProgramBuilder()) build();
}

void ResourceManager::keepShader(Resource* shader) {
    if (!shader) return;
    std::lock_guard<std::mutex> guard(m_cacheLock);
    RefPtr<Resource>& kept = m_keptShaders[shader];
    if (!kept) kept = shader;
}

void ResourceManager::retainShaderForScript(Resource* shader) {
    if (!shader) return;
    shader->retain();
    std::lock_guard<std::mutex> guard(m_cacheLock);
    ++m_scriptShaderReferences[shader];
}

bool ResourceManager::releaseShaderForScript(Resource* shader) {
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        auto it = m_scriptShaderReferences.find(shader);
        if (it == m_scriptShaderReferences.end()) return false;
        if (--it->second == 0) m_scriptShaderReferences.erase(it);
    }
    // Outside the lock: a last release takes the shader out of the cache.
    shader->release();
    return true;
}

void ResourceManager::releaseShaders() {
    // Moved out first, so no release below meets the lists it walks. Called
    // from the manager's destructor, where the manager already counts as
    // destroyed: the last releases then delete their shaders directly, without
    // taking them out of the shader cache, which goes with the manager.
    std::map<Resource*, int> scripts;
    std::map<Resource*, RefPtr<Resource>> kept;
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        scripts.swap(m_scriptShaderReferences);
        kept.swap(m_keptShaders);
    }
    for (auto& entry : scripts)
        for (int i = 0; i < entry.second; ++i) entry.first->release();
    // A sprite that still draws with one of them keeps it until it goes.
    kept.clear();
}

// A program's postLoad compiles it, so a rebuild after a context loss is its
// postLoad run again.
void ResourceManager::reloadShaders() {
    std::vector<RefPtr<Resource>> programs;
    {
        std::lock_guard<std::mutex> guard(m_cacheLock);
        for (auto& entry : m_shaderCache)
            if (entry.second->isReady()) programs.emplace_back(entry.second);
    }
    for (RefPtr<Resource>& program : m_builtinPrograms)
        if (program) programs.push_back(program);
    PassErrors errors;
    for (RefPtr<Resource>& program : programs) {
        program->setReady(false);
        errors.run([&] { program->postLoad(); });
        program->setReady(true);
    }
    errors.rethrow();
}

} // namespace QeltEngine
