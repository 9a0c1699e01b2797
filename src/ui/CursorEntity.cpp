#include "ui/CursorEntity.h"

#include "foundation/Log.h"
#include "input/InputDispatcher.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "script/ScriptShutdown.h"

namespace QeltEngine {

namespace {
CursorEnvironment* s_environment = nullptr;
// Shown outside a state change: nothing can supersede it.
const bool kNotSuperseded = false;
} // namespace

Notification<void(CursorEntity*)>& CursorEntity::getOnCursorInit() {
    // Outlives the Lua state: its script handlers go when the state closes.
    static Notification<void(CursorEntity*)>* notification = [] {
        auto* n = new Notification<void(CursorEntity*)>("getOnCursorInit");
        clearOnScriptShutdown(*n);
        return n;
    }();
    return *notification;
}

void CursorEntity::setEnvironment(CursorEnvironment* environment) { s_environment = environment; }
CursorEnvironment* CursorEntity::getEnvironment() { return s_environment; }

sdl::CursorHandle CursorEntity::arrowCursor() {
    static sdl::CursorHandle arrow = nullptr;
    if (!arrow) arrow = sdl::createSystemCursor(sdl::SystemCursor::Arrow);
    return arrow;
}

CursorEntity::CursorEntity() {
    setName("CursorEntity");
    setRespondable(false);
    if (EntityManager* manager = EntityManager::getInstance())
        if (Entity* top = manager->getTop()) manager->attachEntity(this, top);
}

CursorEntity::~CursorEntity() {
    // A pointer whose cursor dies (a script destroyed it) goes on without one.
    if (InputDispatcher* input = InputDispatcher::peekInstance()) input->forgetCursor(this);
    m_states.clear();
}

SpriteEntity* CursorEntity::spriteOf(const std::string& name) const {
    auto it = m_states.find(name);
    return it == m_states.end() ? nullptr : it->second->sprite.get();
}

const CursorState* CursorEntity::getState(const std::string& name) const {
    auto it = m_states.find(name);
    return it == m_states.end() ? nullptr : it->second.get();
}

bool CursorEntity::set(const std::string& name) {
    if (m_lockCount != 0) return false;
    // The change is shown before it is stored. Inside the handlers the state
    // to compare with (and to switch from) is the one being shown; a state
    // set there is a change of its own and is the one that stays.
    const std::string current = m_stateChange.isNotifying() ? m_stateChange.latest() : m_currentStateName;
    if (name == current || m_stateChange.isBeingNotified(name)) return true;
    auto it = m_states.find(name);
    if (it == m_states.end()) return false;
    SpriteEntity* const newSprite = it->second->sprite.get();
    m_currentStateName = m_stateChange.run(name, [&](const bool& superseded) {
        switchCursorVisual(spriteOf(current), newSprite, superseded);
    });
    return true;
}

void CursorEntity::setVisibleSystemCursor(bool visible) {
    if (visible && s_environment && s_environment->isCustomCursorForced()) return;
    m_systemCursorVisible = visible;
}

CursorState* CursorEntity::registerSystemCursor(const std::string& name) {
    std::unique_ptr<CursorState>& state = m_states[name];
    if (!state) {
        state.reset(new CursorState());
        state->systemCursor = arrowCursor();
    }
    return state.get();
}

bool CursorEntity::setSpriteCursor(const std::string& name, SpriteEntity* sprite) {
    if (!sprite) {
        Log::writeError("setSpriteCursor: no sprite given for the cursor state '%s'.", name.c_str());
        return false;
    }
    if (!mayTakeStateSprite(this, sprite, "setSpriteCursor")) return false;
    sprite->setName(name);
    WatchedPtr<Entity> previous;
    if (!adoptStateSprite(this, sprite, previous)) return false;
    // Recorded before anything else runs a handler (an activity change, the
    // look shown): a handler that changes the state again is the one that
    // stays.
    const WatchedPtr<SpriteEntity> old(spriteOf(name));
    registerSystemCursor(name)->sprite.reset(sprite);
    sprite->hide();
    sprite->setActive(false);
    sprite->play();
    // The state shown (the one being switched to, inside a change) shows
    // its new look at once, unless a handler has given the state another
    // one meanwhile; a state a handler picks while it is shown is the one
    // that stays.
    const std::string shown = m_stateChange.isNotifying() ? m_stateChange.latest() : m_currentStateName;
    if (name == shown && spriteOf(name) == sprite) {
        SpriteEntity* hidden = old.get() == sprite ? nullptr : old.get();
        m_currentStateName = m_stateChange.run(
            name, [&](const bool& superseded) { switchCursorVisual(hidden, sprite, superseded); });
    }
    // The old one goes unless another state still uses it.
    if (old.get() && old.get() != sprite) releaseSprite(old.get());
    letGoOfPrevious(previous, sprite);
    return true;
}

void CursorEntity::releaseSprite(SpriteEntity* sprite) {
    for (const auto& entry : m_states)
        if (entry.second->sprite.get() == sprite) return;
    // Put back in the same frame, it stays.
    releaseStateSprite(sprite);
}

void CursorEntity::letGoOfSprite(SpriteEntity* sprite) {
    // The states forget it first; only then is the change shown, as that
    // runs handlers (which may remove states).
    bool shown = false;
    for (auto& entry : m_states) {
        if (entry.second->sprite.get() != sprite) continue;
        entry.second->sprite.reset();
        if (entry.first == m_currentStateName) shown = true;
    }
    if (shown) switchCursorVisual(nullptr, nullptr, kNotSuperseded);
}

bool CursorEntity::removeCursor(const std::string& name) {
    auto it = m_states.find(name);
    if (it == m_states.end()) return false;
    SpriteEntity* sprite = it->second->sprite.get();
    m_states.erase(it);
    if (sprite) releaseSprite(sprite);
    if (name == m_currentStateName) m_currentStateName.clear();
    return true;
}

sdl::CursorHandle CursorEntity::getSystemCursorHandle() const {
    if (m_currentStateName.empty()) return nullptr;
    const CursorState* state = getState(m_currentStateName);
    return state ? state->systemCursor : nullptr;
}

} // namespace QeltEngine
