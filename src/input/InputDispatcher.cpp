#include "input/InputDispatcher.h"

#include "foundation/FlagScope.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "script/ScriptManager.h"
#include "input/InputHost.h"
#include "input/InputResponder.h"
#include "input/InputScene.h"
#include "input/ScreenFocusInfo.h"
#include "foundation/PassErrors.h"

#include <vector>

namespace QeltEngine {

namespace {

ScreenFocusInfo* s_handledFocus = nullptr;
InputScene* s_scene = nullptr;
InputHost* s_host = nullptr;
int s_standaloneLogLevel = 0;
// What releaseResponder is letting go of, innermost last.
std::vector<const InputResponder*> s_releasing;

struct ReleasingScope {
    // The list is part of what the kept answers of isWithinAny depend on.
    explicit ReleasingScope(const InputResponder* responder) {
        s_releasing.push_back(responder);
        InputResponder::noteChainChange();
    }
    ~ReleasingScope() {
        s_releasing.pop_back();
        InputResponder::noteChainChange();
    }
    ReleasingScope(const ReleasingScope&) = delete;
    ReleasingScope& operator=(const ReleasingScope&) = delete;
};

InputResponder* hitTest(const Vector2f& point) {
    return s_scene ? s_scene->findResponderAt(point, nullptr) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------

InputDispatcher::HandledFocusScope::HandledFocusScope(ScreenFocusInfo* focus)
    : saved(s_handledFocus), held(focus) {
    s_handledFocus = focus;
    if (held) ++held->m_handledScopes;
}

InputDispatcher::HandledFocusScope::~HandledFocusScope() {
    s_handledFocus = saved;
    if (held && --held->m_handledScopes == 0 && held->m_deleted) delete held;
}

ScreenFocusInfo* InputDispatcher::getHandledScreenFocus() { return s_handledFocus; }

void InputDispatcher::setScene(InputScene* scene) { s_scene = scene; }

void InputDispatcher::setHost(InputHost* host) { s_host = host; }

InputScene* InputDispatcher::getActiveScene() { return s_scene; }

int InputDispatcher::getRespondingChainLogLevel() {
    if (s_host) return s_host->getRespondingChainLogLevel();
    return s_standaloneLogLevel;
}

void InputDispatcher::setStandaloneLogLevel(int level) { s_standaloneLogLevel = level; }

Vector2f InputDispatcher::windowToWorld(const Vector2f& windowPosition) {
    return s_host ? s_host->windowToWorld(windowPosition) : windowPosition;
}

void InputDispatcher::printScriptCallStack() {
    if (ScriptManager* scripts = ScriptManager::peekInstance()) scripts->printCallStack();
}

InputDispatcher::InputDispatcher() {
    // Connected first, so the dispatcher's own slots run before any listener
    // connected later (window manager, console, application).
    activationSignal.connect([this](bool active) { onApplicationActive(active); });
    touchSignal.connect([this](ETouchSignalType type, const Vector2f& position, int tapCount,
                               int id) { onTouch(type, position, tapCount, id); });
    mouseMoveSignal.connect([this](const Vector2f& position) {
        if (!s_handledFocus) moveFocus(kMouseFocusId, position);
    });
    mouseButtonSignal.connect(
        [this](int button, bool pressed, int clicks) { onMouseButton(button, pressed, clicks); });
    gameUpdateSignal.connect([this](float dt) { onGameUpdate(dt); });
    renderSignal.connect([this]() { renderFrame(); });
}

InputDispatcher::~InputDispatcher() {
    Log::writeInfo("InputDispatcher destroyed.");
    for (auto& entry : m_focuses) delete entry.second;
    m_focuses.clear();
}

bool InputDispatcher::update(float dt) {
    if (s_host && s_host->pausedPassIsIdle(dt)) return false;
    gameUpdateSignal.notify(dt);
    return true;
}

void InputDispatcher::onGameUpdate(float dt) {
    if (ResourceManager* resources = ResourceManager::peekInstance())
        resources->processLoadedResources();

    if (s_scene) s_scene->update(dt);

    if (!s_handledFocus) {
        // Handlers may add or remove focuses: walk by id, not by iterator.
        auto it = m_focuses.begin();
        while (it != m_focuses.end() && !m_clearFocusesRequested) {
            const int id = it->first;
            ScreenFocusInfo* focus = it->second;
            focus->update();
            auto current = m_focuses.find(id);
            if (current != m_focuses.end() && current->second == focus)
                focus->lastMove = Vector2f();
            it = m_focuses.upper_bound(id);
        }
    }

    if (s_scene) s_scene->processPending();
    // The objects the pending pass destroyed keep their Lua values no longer
    // than the scripts do.
    if (ScriptManager* scripts = ScriptManager::peekInstance()) scripts->letGoneObjectsGo();

    if (m_abortDragsRequested) {
        for (int id : focusIds()) {
            ScreenFocusInfo* focus = getScreenFocus(id);
            if (focus && focus->isDragging()) focus->abortDrag();
        }
        m_abortDragsRequested = false;
    }

    if (m_clearFocusesRequested) {
        clearFocuses();
        m_clearFocusesRequested = false;
    }

    if (s_host) s_host->applyPendingWindowMode();
}

void InputDispatcher::renderFrame() {
    if (!s_host || !s_host->hasRenderSystem()) return;
    if (s_scene) s_scene->draw();
}

// --- Keys ------------------------------------------------------------------

void InputDispatcher::onKey(QeltKey key, bool pressed, int character) {
    int count = 0;
    if (pressed) {
        count = ++m_keyStates[key];
    } else {
        m_keyStates.erase(key);
    }
    keySignal.notify(key, count, character);
}

void InputDispatcher::clearKeyStates() { m_keyStates.clear(); }

int InputDispatcher::getKeyPressCount(int key) const {
    auto it = m_keyStates.find(key);
    return it == m_keyStates.end() ? 0 : it->second;
}

// --- Pointer -----------------------------------------------------------------

void InputDispatcher::onMouseMove(const Vector2f& windowPosition) {
    if (m_simulateTouch) {
        m_simulatedTouchPosition = windowPosition;
        if (m_focuses.count(kSimulatedTouchId))
            touchSignal.notify(TOUCH_MOVED, m_simulatedTouchPosition, 1, kSimulatedTouchId);
        return;
    }
    mouseMoveSignal.notify(windowPosition);
}

void InputDispatcher::moveFocus(int id, const Vector2f& windowPosition) {
    if (m_clearFocusesRequested) return;
    if (ScreenFocusInfo* focus = getScreenFocus(id)) focus->moveTo(windowPosition);
}

void InputDispatcher::onMouseButton(int button, bool pressed, int clicks) {
    // A handler running a nested message loop: drop the event whole.
    if (s_handledFocus) return;

    if (pressed)
        m_keyStates[button] = clicks;
    else
        m_keyStates.erase(button);

    ScreenFocusInfo* focus = getScreenFocus(kMouseFocusId);
    if (!focus) return;
    HandledFocusScope handled(focus);

    // The button acts on what is under the pointer now: moves that came in
    // the same frame as the button (the frame's pass has not seen them yet)
    // are followed first. The button is handled also when a handler of that
    // leaves by an error; the first error leaves last.
    PassErrors errors;
    bool followed = false;
    errors.run([focus, &followed] { focus->followPointer(&followed); });
    // The pointer went away meanwhile (the window lost the focus), or a
    // handler ended the game: nothing hears the button after the exit.
    if (focus->m_deleted || isExitAsked(errors.first())) {
        errors.rethrow();
        return;
    }

    if (focus->isDragging()) {
        // Only a drag event sent now can have been discarded.
        focus->discardingResponder = nullptr;
        try {
            if (focus->dragIsSticky) {
                InputResponder::Event event = nullptr;
                if (button == QELT_MOUSE_LEFT)
                    event = pressed ? &InputResponder::onDragClickBegin : &InputResponder::onDragClickEnd;
                else if (button == QELT_MOUSE_RIGHT)
                    event = pressed ? &InputResponder::onDragRightClickBegin
                                    : &InputResponder::onDragRightClickEnd;
                if (event) {
                    focus->clicksCount = static_cast<unsigned int>(clicks);
                    focus->m_dragResponder->respond(event, focus, nullptr, nullptr);
                }
            } else if (!pressed) {
                focus->finishDrag();
            }
        } catch (...) {
            errors.keep(std::current_exception());
            errors.rethrow();
        }
        if (!focus->dragClickingPassed || focus->discardingResponder) {
            errors.rethrow();
            return;
        }
    }

    InputResponder::Event event = nullptr;
    if (button == QELT_MOUSE_LEFT)
        event = pressed ? &InputResponder::onClickBegin : &InputResponder::onClickEnd;
    else if (button == QELT_MOUSE_RIGHT)
        event = pressed ? &InputResponder::onRightClickBegin : &InputResponder::onRightClickEnd;
    if (!event) {
        errors.rethrow();
        return;
    }

    focus->clicksCount = static_cast<unsigned int>(clicks);
    InputResponder* target = focus->getPointedResponder();
    // What the move's focus handlers destroyed takes no button; the next
    // frame's pass finds what lies under the pointer then.
    if (followed && target && isLeaving(target)) target = nullptr;
    const bool leftButton = button == QELT_MOUSE_LEFT;
    if (leftButton && pressed && target) {
        target->setHoldsFocus(target->shouldHoldFocus());
        focus->clickBeginResponder = target;
    }
    // A released button lets go of what it held also when a handler fails.
    if (target) errors.run([target, event, focus] { target->respond(event, focus, nullptr, nullptr); });
    if (leftButton && !pressed) {
        focus->clickBeginResponder = nullptr;
        if (InputResponder* current = focus->getPointedResponder()) current->setHoldsFocus(false);
    }
    errors.rethrow();
}

void InputDispatcher::onMouseWheel(float notches) {
    ScreenFocusInfo* focus = getScreenFocus(kMouseFocusId);
    if (!focus) return;
    HandledFocusScope handled(focus);
    if (s_scene) s_scene->scrollKeyboardFocus(notches);
}

void InputDispatcher::onApplicationActive(bool active) {
    if (active) {
        // While touches are simulated the mouse has no focus of its own: a
        // mouse focus made here would begin pressed like a touch and never end.
        if (m_simulateTouch) return;
        InputCursor* cursor = s_scene ? s_scene->getMouseCursor() : nullptr;
        // The cursor entity's position is already a world position.
        const Vector2f world =
            cursor && s_scene ? s_scene->getCursorScrPosition(cursor) : Vector2f();
        addScreenFocusAtWorld(world, 1, kMouseFocusId, cursor);
    } else if (getScreenFocus(kMouseFocusId)) {
        cancelTouch(kMouseFocusId, false, 1);
    }
}

void InputDispatcher::onTouch(ETouchSignalType type, const Vector2f& windowPosition, int tapCount,
                              int id) {
    switch (type) {
    case TOUCH_BEGAN: {
        const Vector2f world = windowToWorld(windowPosition);
        InputCursor* cursor = s_scene ? s_scene->createTouchCursor(world) : nullptr;
        // A refused touch must not leave its cursor behind.
        if (!addScreenFocusAtWorld(world, tapCount, id, cursor) && cursor && s_scene)
            s_scene->destroyCursor(cursor);
        break;
    }
    case TOUCH_MOVED:
        moveFocus(id, windowPosition);
        break;
    case TOUCH_ENDED:
        if (getScreenFocus(id) && !m_clearFocusesRequested) onTouchEnded(windowPosition, id);
        break;
    case TOUCH_CANCELLED:
        if (getScreenFocus(id)) cancelTouch(id, true, tapCount);
        break;
    }
}

bool InputDispatcher::addScreenFocusAtWorld(const Vector2f& world, int clicks, int id,
                                            InputCursor* cursor) {
    if (m_clearFocusesRequested || m_clearing) return false;
    if (!m_multiTouchEnabled && !m_focuses.empty()) return false;

    // A pointer id that is still in use: the old pointer ends first, so its
    // focus counts and cursor do not stay behind.
    if (ScreenFocusInfo* old = getScreenFocus(id))
        cancelTouch(id, old->cursor != cursor, clicks);

    ScreenFocusInfo* focus = new ScreenFocusInfo();
    m_focuses[id] = focus;
    HandledFocusScope handled(focus);
    focus->rawPosition = world;
    focus->scrPosition = world;
    focus->lastMove = Vector2f();
    focus->id = id;
    focus->clicksCount = static_cast<unsigned int>(clicks);
    focus->cursor = cursor;

    focus->setPointedResponder(hitTest(focus->scrPosition));

    if (m_simulateTouch) {
        // A touch begins pressed.
        if (InputResponder* target = focus->getPointedResponder())
            target->respond(&InputResponder::onClickBegin, focus, nullptr, nullptr);
        if (InputResponder* target = focus->getPointedResponder()) {
            target->setHoldsFocus(target->shouldHoldFocus());
            focus->clickBeginResponder = target;
        }
    }
    return true;
}

void InputDispatcher::onTouchEnded(const Vector2f& windowPosition, int id) {
    ScreenFocusInfo* focus = getScreenFocus(id);
    if (!focus) return;
    // The touch's focus goes also past a handler that fails: the finger is
    // off the screen.
    PassErrors errors;
    // A handler may end the focus itself (its scope frees it then).
    bool endedMeanwhile = false;
    {
        HandledFocusScope handled(focus);
        focus->moveTo(windowPosition);
        // The finger lifts from what is under it now (moves of this frame
        // included).
        errors.run([focus] { focus->followPointer(); });
        if (focus->m_deleted) {
            endedMeanwhile = true;
        } else if (focus->isDragging()) {
            if (focus->dragClickingPassed) {
                if (InputResponder* target = focus->getPointedResponder())
                    errors.run([target, focus] {
                        target->respond(&InputResponder::onClickEnd, focus, nullptr, nullptr);
                    });
            }
            errors.run([focus] { focus->finishDrag(); });
        } else if (InputResponder* target = focus->getPointedResponder()) {
            errors.run([target, focus] { target->respond(&InputResponder::onClickEnd, focus, nullptr, nullptr); });
        }
        if (!endedMeanwhile) errors.run([focus] { focus->releaseFocus(); });
        endedMeanwhile = focus->m_deleted;
    }
    if (!endedMeanwhile) deleteFocus(focus, true);
    errors.rethrow();
}

void InputDispatcher::cancelTouch(int id, bool destroyCursor, int tap) {
    if (getRespondingChainLogLevel() >= 2) Log::writeInfo("cancelTouch(id = %d, tap = %d)", id, tap);
    ScreenFocusInfo* focus = getScreenFocus(id);
    if (!focus) return;
    PassErrors errors;
    {
        HandledFocusScope handled(focus);
        errors.run([focus] { focus->releaseFocus(); });
    }
    deleteFocus(focus, destroyCursor);
    errors.rethrow();
}

void InputDispatcher::deleteFocus(ScreenFocusInfo* focus, bool destroyCursor) {
    auto it = m_focuses.find(focus->id);
    if (it != m_focuses.end() && it->second == focus) m_focuses.erase(it);
    if (destroyCursor && focus->cursor && s_scene) s_scene->destroyCursor(focus->cursor);
    focus->cursor = nullptr;
    // Code still running for it (a delivery's scope) frees it as it ends.
    if (focus->m_handledScopes > 0) focus->m_deleted = true;
    else delete focus;
}

void InputDispatcher::clearFocuses() {
    if (getRespondingChainLogLevel() >= 2) Log::writeInfo("clearFocuses()");
    // The first focus left, read afresh after each one's handlers; a pointer
    // beginning meanwhile is refused, so the walk ends with none.
    const FlagScope clearing(m_clearing);
    // Every focus goes, also past a handler that fails.
    PassErrors errors;
    while (!m_focuses.empty()) {
        ScreenFocusInfo* focus = m_focuses.begin()->second;
        {
            HandledFocusScope handled(focus);
            errors.run([focus] { focus->releaseFocus(); });
        }
        deleteFocus(focus, true);
    }
    errors.rethrow();
}

std::vector<int> InputDispatcher::focusIds() const {
    std::vector<int> ids;
    for (const auto& entry : m_focuses) ids.push_back(entry.first);
    return ids;
}

bool InputDispatcher::isBeingReleased(const InputResponder* responder) {
    // Asked by the hit test of every entry it meets while a release runs
    // its handlers: the kept answers spare each entry a climb of its chain.
    return !s_releasing.empty() && responder->isWithinAny(s_releasing);
}

bool InputDispatcher::isLeaving(const InputResponder* responder) {
    if (!responder) return false;
    if (isBeingReleased(responder)) return true;
    for (const InputResponder* r = responder; r; r = r->getParentResponder())
        if (r->isDestroyAsked()) return true;
    return false;
}

bool InputDispatcher::isExitAsked(const std::exception_ptr& kept) {
    return (s_host && s_host->isExitRequested()) || ScriptManager::isExitError(kept);
}

void InputDispatcher::releaseResponder(InputResponder* entity) {
    if (!entity) return;
    // Its focus-out and abort handlers run while it is still whole: what
    // they aim at the pointer (a drag, a hit test) passes it over.
    const ReleasingScope releasing(entity);
    InputResponder* game = s_scene ? s_scene->getGameResponder() : nullptr;
    // Every focus lets go, also past a handler that fails.
    PassErrors errors;
    for (int id : focusIds()) {
        ScreenFocusInfo* focus = getScreenFocus(id);
        if (!focus) continue;
        HandledFocusScope handled(focus);
        InputResponder* target = focus->getPointedResponder();
        if (focus->m_dragResponder && focus->m_dragResponder->isWithin(entity)) {
            // An abort handler cannot pick what is leaving up again.
            errors.run([focus] { focus->abortDrag(); });
            errors.run([focus, game] { focus->setPointedResponder(game); });
        } else if (focus->isDragging() && target && target->isWithin(entity)) {
            errors.run([focus, game] { focus->setDragPointedResponder(game, focus->dragFocusingPassed); });
        } else if (!focus->isDragging() && target && target->isWithin(entity)) {
            errors.run([focus, game] { focus->setPointedResponder(game); });
        }
        if (focus->clickBeginResponder && focus->clickBeginResponder->isWithin(entity))
            focus->clickBeginResponder = game;
    }
    errors.rethrow();
}

void InputDispatcher::dropResponder(InputResponder* entity) {
    if (!entity) return;
    InputResponder* game = s_scene ? s_scene->getGameResponder() : nullptr;
    auto within = [entity](InputResponder* r) { return r && r->isWithin(entity); };
    for (auto& entry : m_focuses) {
        ScreenFocusInfo* focus = entry.second;
        if (within(focus->m_dragResponder)) focus->dropDrag();
        if (within(focus->m_dragPointedResponder)) focus->m_dragPointedResponder = nullptr;
        if (within(focus->m_pointedResponder)) {
            // Its chain is still whole: the counts move to the game entity.
            focus->m_pointedResponder->decreaseFocusCount(1);
            focus->m_pointedResponder = game;
            if (game) game->increaseFocusCount(1);
        }
        if (within(focus->clickBeginResponder)) focus->clickBeginResponder = game;
        if (within(focus->discardingResponder)) focus->discardingResponder = nullptr;
    }
}

void InputDispatcher::forgetResponder(InputResponder* responder) {
    // Reached only when nothing released the responder first: the focus
    // counts of its chain are not put back, the chain is being freed.
    for (auto& entry : m_focuses) {
        ScreenFocusInfo* focus = entry.second;
        if (focus->m_dragResponder == responder) {
            focus->m_dragResponder = nullptr;
            focus->m_dragPointedResponder = nullptr;
            focus->dragFocusingPassed = false;
            focus->dragClickingPassed = false;
        }
        if (focus->m_dragPointedResponder == responder) focus->m_dragPointedResponder = nullptr;
        if (focus->m_pointedResponder == responder) focus->m_pointedResponder = nullptr;
        if (focus->clickBeginResponder == responder) focus->clickBeginResponder = nullptr;
        if (focus->discardingResponder == responder) focus->discardingResponder = nullptr;
    }
}

void InputDispatcher::forgetCursor(InputCursor* cursor) {
    for (auto& entry : m_focuses)
        if (entry.second->cursor == cursor) entry.second->cursor = nullptr;
}

void InputDispatcher::setSimulateTouch(bool on) {
    if (on == m_simulateTouch) return;
    m_simulateTouch = on;
    if (on) {
        if (s_scene) s_scene->setVisibleSystemCursor(s_scene->getMouseCursor(), true);
        m_clearFocusesRequested = true;
    }
}

ScreenFocusInfo* InputDispatcher::getScreenFocus(int id) const {
    auto it = m_focuses.find(id);
    return it == m_focuses.end() ? nullptr : it->second;
}

ScreenFocusInfo* InputDispatcher::getScreenFocusAt(int index) const {
    if (index < 0 || index >= getScreenFocusesCount()) return nullptr;
    auto it = m_focuses.begin();
    std::advance(it, index);
    return it->second;
}

void InputDispatcher::cancelScreenFocuses() {
    if (m_simulateTouch) m_clearFocusesRequested = true;
}

void InputDispatcher::setMultiTouchEnabled(bool enabled) {
    m_multiTouchEnabled = enabled;
    if (!enabled && m_simulateTouch) m_clearFocusesRequested = true;
}

} // namespace QeltEngine
