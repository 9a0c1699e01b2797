/*
 * Holds the renderer's non-inline parts: clearing the global slot on teardown, the logging
 * accessor, the placeholder render-buffer calls, nested scissor stacks and the bounded light list.
 */
#include "render/RenderSystem.h"

#include "foundation/Log.h"

#include <algorithm>
#include <utility>

namespace QeltEngine {

RenderSystem::~RenderSystem() {
    m_currentCamera = nullptr;
    m_lights.clear();
    // The global slot is cleared only while it still points here, so deleting another instance
    // leaves the registered one in place.
    if (peekRenderSystem() == this) setRenderSystem(nullptr);
}

// Returns its argument unchanged so it can wrap any lookup, and logs only a null one.
RenderSystem* reportMissingRenderSystem(RenderSystem* renderSystem) {
    if (!renderSystem) Log::writeInfo("IPlatform: getting m_renderSystem when it hasn't been created yet.");
    return renderSystem;
}

RenderSystem* getRenderSystem() { return reportMissingRenderSystem(peekRenderSystem()); }

uint32_t RenderSystem::generateRenderBuffer() {
    Log::writeInfo("Need implementations RenderSystem::generateRenderBuffer()");
    return 0;
}

void RenderSystem::deleteBuffers() { Log::writeInfo("Need implementations RenderSystem::deleteBuffers()"); }

void RenderSystem::setScissorBoxesAside() {
    m_scissorStacksAside.push_back(std::move(m_scissorStack));
    // A moved-from vector is valid but its contents are unspecified, so clearing it starts the
    // set-aside period with no boxes.
    m_scissorStack.clear();
}

void RenderSystem::restoreScissorBoxes() {
    if (m_scissorStacksAside.empty()) return;
    m_scissorStack = std::move(m_scissorStacksAside.back());
    m_scissorStacksAside.pop_back();
}

bool RenderSystem::addLight(RenderLight* light) {
    if (!light) return false;
    // A duplicate counts as success and is neither added again nor reapplied.
    if (std::find(m_lights.begin(), m_lights.end(), light) != m_lights.end()) return true;
    if (m_lights.size() >= m_maxLights) {
        // The surplus light is left out; its removal from the scene belongs to
        // the 3D entities, which own it.
        Log::writeError("Can't set Light - max count is %d.", static_cast<int>(m_maxLights));
        return false;
    }
    m_lights.push_back(light);
    applyLights();
    return true;
}

void RenderSystem::removeLight(RenderLight* light) {
    auto it = std::find(m_lights.begin(), m_lights.end(), light);
    if (it != m_lights.end()) m_lights.erase(it);
}

} // namespace QeltEngine
