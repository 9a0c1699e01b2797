#include "input/ScreenFocusInfo.h"

#include "foundation/FlagScope.h"
#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "input/InputDispatcher.h"
#include "input/InputResponder.h"
#include "input/InputScene.h"

#include <string>
#include <vector>

namespace QeltEngine {

namespace {

// The focus whose drag is being finished or aborted: its own onDragFinish or
// onDragAbort handlers must not end the drag a second time.
ScreenFocusInfo* s_endingFocus = nullptr;

struct EndingScope {
    ScreenFocusInfo* saved;
    explicit EndingScope(ScreenFocusInfo* focus) : saved(s_endingFocus) { s_endingFocus = focus; }
    ~EndingScope() { s_endingFocus = saved; }
};

int logLevel() { return InputDispatcher::getRespondingChainLogLevel(); }

InputScene* scene() { return InputDispatcher::getActiveScene(); }

InputResponder* hitTest(const Vector2f& point, InputResponder* skip) {
    InputScene* s = scene();
    return s ? s->findResponderAt(point, skip) : nullptr;
}

InputResponder* gameResponder() {
    InputScene* s = scene();
    return s ? s->getGameResponder() : nullptr;
}

InputResponder* rootResponder() {
    InputScene* s = scene();
    return s ? s->getRootResponder() : nullptr;
}


// setPointedResponder; `switched` is set once the pointer has left the old
// responder for the new one (its counts moved with it), before the new one
// hears of it. With `pastErrors`, the old one's focus-out handler that fails
// keeps its error there and the pointer still leaves it; once that handler
// asked the exit, the new one hears nothing.
void pointAt(ScreenFocusInfo& focus, InputResponder* responder, bool& switched,
             PassErrors* pastErrors = nullptr) {
    InputDispatcher::HandledFocusScope handled(&focus);

    InputResponder* old = focus.m_pointedResponder;
    InputResponder* stop = ScreenFocusInfo::nearestCommonAncestor(old, responder);

    if (old) {
        if (!focus.m_dragResponder || focus.dragFocusingPassed) {
            auto leave = [&] { old->respond(&InputResponder::onFocusOut, &focus, nullptr, stop); };
            if (pastErrors) pastErrors->run(leave);
            else leave();
        }
        old->decreaseFocusCount(1);
    }

    focus.m_pointedResponder = responder;

    if (responder) responder->increaseFocusCount(1);
    switched = true;
    if (pastErrors && InputDispatcher::isExitAsked(pastErrors->first())) return;
    if (responder && (!focus.m_dragResponder || focus.dragFocusingPassed))
        responder->respond(&InputResponder::onFocusIn, &focus, nullptr, stop);
}

// setDragPointedResponder, with pointAt's `switched`.
void dragPointAt(ScreenFocusInfo& focus, InputResponder* responder, bool alsoPointed, bool& switched) {
    InputDispatcher::HandledFocusScope handled(&focus);

    if (focus.m_dragPointedResponder && focus.m_dragResponder)
        focus.m_dragResponder->respond(&InputResponder::onDragFocusOut, &focus, nullptr, nullptr);

    focus.m_dragPointedResponder = responder;

    if (alsoPointed) pointAt(focus, responder, switched);

    if (focus.m_dragPointedResponder && focus.m_dragResponder)
        focus.m_dragResponder->respond(&InputResponder::onDragFocusIn, &focus, nullptr, nullptr);
}

} // namespace

void ScreenFocusInfo::update() {
    InputDispatcher::HandledFocusScope handled(this);

    InputResponder* hit = hitTest(scrPosition, m_dragResponder);
    m_movedSinceHitTest = false;

    if (m_dragResponder) {
        m_dragResponder->respond(&InputResponder::onDragFocusKeep, this, nullptr, nullptr);
        // A handler may have ended the drag.
        if (m_dragResponder && hit != m_dragPointedResponder)
            setDragPointedResponder(hit, dragFocusingPassed);
    } else {
        if (m_pointedResponder)
            m_pointedResponder->respond(&InputResponder::onFocusKeep, this, nullptr, nullptr);
        if (m_pointedResponder)
            m_pointedResponder->respond(&InputResponder::onSlide, this, nullptr, nullptr);
        // A handler may have started a drag.
        if (!m_dragResponder && hit != m_pointedResponder &&
            !(m_pointedResponder && m_pointedResponder->holdsFocus()))
            setPointedResponder(hit);
    }

    updateCursor();
}

void ScreenFocusInfo::followPointer(bool* pointedElsewhere) {
    if (pointedElsewhere) *pointedElsewhere = false;
    if (!m_movedSinceHitTest) return;
    InputDispatcher::HandledFocusScope handled(this);
    m_movedSinceHitTest = false;
    InputResponder* hit = hitTest(scrPosition, m_dragResponder);
    if (m_dragResponder) {
        if (hit == m_dragPointedResponder) return;
        if (pointedElsewhere) *pointedElsewhere = true;
        setDragPointedResponder(hit, dragFocusingPassed);
        return;
    }
    if (hit == m_pointedResponder || (m_pointedResponder && m_pointedResponder->holdsFocus())) return;
    if (pointedElsewhere) *pointedElsewhere = true;
    // The button that follows goes to what lies under the pointer, so the
    // pointer leaves what it left also past a focus-out handler that fails.
    PassErrors errors;
    bool switched = false;
    errors.run([&] { pointAt(*this, hit, switched, &errors); });
    errors.rethrow();
}

void ScreenFocusInfo::setPointedResponder(InputResponder* responder) {
    bool switched = false;
    pointAt(*this, responder, switched);
}

void ScreenFocusInfo::setDragPointedResponder(InputResponder* responder, bool alsoPointed) {
    bool switched = false;
    dragPointAt(*this, responder, alsoPointed, switched);
}

void ScreenFocusInfo::startDrag(InputResponder* responder) { beginDrag(responder, "startDrag"); }

bool ScreenFocusInfo::beginDrag(InputResponder* responder, const char* operation) {
    // Scripts can pass nil; a drag needs something to drag.
    if (!responder) {
        Log::writeWarning("ScreenFocus::%s: no responder to drag.", operation);
        return false;
    }
    // What is being destroyed takes no pointer: a drag of it would end
    // unheard when it is freed.
    if (responder->isDying() || InputDispatcher::isBeingReleased(responder)) {
        Log::writeWarning("ScreenFocus::%s: %s is being destroyed; nothing is dragged.", operation,
                          responder->getNamesChain(false).c_str());
        return false;
    }
    // A focus going away keeps nothing (its drag has been aborted).
    if (m_releasing) {
        Log::writeWarning("ScreenFocus::startDrag: the screen focus is going away.");
        return false;
    }
    InputDispatcher::HandledFocusScope handled(this);

    // Started by a handler of the drag being finished or aborted: that drag
    // ends first, and the new one is the one that stays.
    if (s_endingFocus == this && m_dragResponder && !m_endingDrag) {
        const unsigned int ending = m_dragStarts;
        endDrag();
        // A handler of that end started a drag after this call: it stays.
        if (m_dragStarts != ending) return false;
    }
    const unsigned int mine = ++m_dragStarts;

    if (logLevel() >= 1) {
        Log::writeInfo("+> Starting drag on %s", responder->getNamesChain(false).c_str());
        if (logLevel() >= 2) InputDispatcher::printScriptCallStack();
    }

    dragIsSticky = false;
    m_dragResponder = responder;
    responder->setHoldsFocus(true);

    if (m_pointedResponder && !dragFocusingPassed) {
        {
            const FlagScope passed(dragFocusingPassed);
            setPointedResponder(nullptr);
        }
        // A focus-out handler may have ended the drag already, or started
        // another.
        if (!m_dragResponder || m_dragStarts != mine) return false;
        InputResponder* hit = hitTest(scrPosition, m_dragResponder);
        setDragPointedResponder(hit, false);
    }
    return m_dragResponder && m_dragStarts == mine;
}

void ScreenFocusInfo::startStickyDrag(InputResponder* responder) {
    if (beginDrag(responder, "startStickyDrag")) dragIsSticky = true;
}

void ScreenFocusInfo::finishDrag() {
    if (s_endingFocus == this) return;
    if (!m_dragResponder) return; // nothing to finish
    // The ending mark is taken off before the scope that keeps this focus
    // alive ends.
    InputDispatcher::HandledFocusScope handled(this);
    EndingScope ending(this);

    if (logLevel() >= 1) {
        Log::writeInfo("+> Finishing drag on %s", m_dragResponder->getNamesChain(false).c_str());
        if (logLevel() >= 2) InputDispatcher::printScriptCallStack();
    }
    const unsigned int finishing = m_dragStarts;
    // The drag ends also when a handler of its end fails or exits.
    PassErrors errors;
    errors.run([&] { m_dragResponder->respond(&InputResponder::onDragFinish, this, nullptr, nullptr); });
    // A handler that picked the next thing up has ended this drag already.
    if (m_dragStarts == finishing) {
        errors.run([&] { endDrag(); });
        // The next update enters the responder under the pointer afresh.
        if (m_dragStarts == finishing) errors.run([&] { setPointedResponder(gameResponder()); });
    }
    errors.rethrow();
}

void ScreenFocusInfo::abortDrag() {
    if (s_endingFocus == this) return;
    if (!m_dragResponder) return;
    InputDispatcher::HandledFocusScope handled(this);
    EndingScope ending(this);

    if (logLevel() >= 1) {
        Log::writeInfo("+> Aborting drag on %s", m_dragResponder->getNamesChain(false).c_str());
        if (logLevel() >= 2) InputDispatcher::printScriptCallStack();
    }
    const unsigned int aborting = m_dragStarts;
    PassErrors errors;
    errors.run([&] { m_dragResponder->respond(&InputResponder::onDragAbort, this, nullptr, nullptr); });
    if (m_dragStarts == aborting) errors.run([&] { endDrag(); });
    errors.rethrow();
}

void ScreenFocusInfo::endDrag() {
    InputResponder* const dragged = m_dragResponder;
    const unsigned int ending = m_dragStarts;
    PassErrors errors;
    if (m_dragPointedResponder && dragged) {
        const FlagScope endingDrag(m_endingDrag);
        errors.run([&] { dragged->respond(&InputResponder::onDragFocusOut, this, nullptr, nullptr); });
    }
    // A handler started another drag: that one stays; this one only lets go.
    if (m_dragStarts != ending) {
        if (dragged && dragged != m_dragResponder) dragged->setHoldsFocus(false);
        errors.rethrow();
        return;
    }
    if (m_dragResponder) m_dragResponder->setHoldsFocus(false);
    m_dragResponder = nullptr;
    m_dragPointedResponder = nullptr;
    if (!dragFocusingPassed) errors.run([&] { setPointedResponder(rootResponder()); });
    dragFocusingPassed = false;
    dragClickingPassed = false;
    errors.rethrow();
}

void ScreenFocusInfo::dropDrag() {
    if (m_dragResponder) m_dragResponder->setHoldsFocus(false);
    m_dragResponder = nullptr;
    m_dragPointedResponder = nullptr;
    dragFocusingPassed = false;
    dragClickingPassed = false;
}

void ScreenFocusInfo::releaseFocus() {
    InputDispatcher::HandledFocusScope handled(this);
    const FlagScope releasing(m_releasing);

    // The focus lets go of everything, also past a handler that fails.
    PassErrors errors;
    if (m_dragResponder) errors.run([this] { abortDrag(); });
    if (m_pointedResponder) {
        InputResponder* pointed = m_pointedResponder;
        errors.run([&] { pointed->respond(&InputResponder::onFocusOut, this, nullptr, nullptr); });
        pointed->decreaseFocusCount(1);
        m_pointedResponder = nullptr;
    }
    errors.rethrow();
}

void ScreenFocusInfo::moveTo(const Vector2f& windowPosition) {
    const Vector2f world = InputDispatcher::windowToWorld(windowPosition);
    if (world.x != rawPosition.x || world.y != rawPosition.y) m_movedSinceHitTest = true;
    lastMove = lastMove + (world - rawPosition);
    rawPosition = world;
    scrPosition = world + hotSpot;
    // The cursor shows the raw position, without the hot spot.
    if (cursor && scene()) scene()->placeCursor(cursor, world);
}

void ScreenFocusInfo::setHotSpot(const Vector2f& value) {
    hotSpot = value;
    scrPosition = rawPosition + hotSpot;
}

void ScreenFocusInfo::updateCursor() {
    InputScene* s = scene();
    if (!cursor || !s) return;
    if (s->isCursorHeld(cursor)) return;
    for (InputResponder* r = m_pointedResponder; r; r = r->getParentResponder()) {
        // A copy: the state change runs handlers, which may rename what r asks for.
        const std::string name = r->getCursorOverName();
        if (!name.empty() && s->setCursorState(cursor, name)) return;
    }
    s->setCursorDefaultState(cursor);
}

void ScreenFocusInfo::switchAscendantFocus(InputResponder* entity, InputResponder* oldParent,
                                           InputResponder* newParent) {
    if (!entity) return;
    const bool dragHit = m_dragPointedChain.isWithin(m_dragPointedResponder, entity);
    const bool rawHit = m_pointedChain.isWithin(m_pointedResponder, entity);
    if (!dragHit && !rawHit) return;

    InputDispatcher::HandledFocusScope handled(this);

    // Replays the move as a pointer going from the old parent to the new one,
    // while the focus keeps pointing at the moved responder itself. A handler
    // that fails or exits leaves the focus so too: pointing where it pointed,
    // its count carried from the old parent's chain to the new one's.
    InputResponder* savedDragPointed = m_dragPointedResponder;
    InputResponder* savedPointed = m_pointedResponder;
    bool switched = false;
    try {
        if (dragHit) {
            if (logLevel() >= 2)
                Log::writeInfo("Switching %s ascendant focus:\n\tfrom:  %s\n\tto  :  %s",
                               rawHit ? "drag+raw" : "drag",
                               InputResponder::namesChainOf(oldParent).c_str(),
                               InputResponder::namesChainOf(newParent).c_str());
            m_dragPointedResponder = oldParent;
            if (rawHit) m_pointedResponder = oldParent;
            dragPointAt(*this, newParent, rawHit, switched);
            m_dragPointedResponder = savedDragPointed;
        } else {
            if (logLevel() >= 2)
                Log::writeInfo("Switching raw ascendant focus:\n\tfrom:  %s\n\tto  :  %s",
                               InputResponder::namesChainOf(oldParent).c_str(),
                               InputResponder::namesChainOf(newParent).c_str());
            m_pointedResponder = oldParent;
            pointAt(*this, newParent, switched);
        }
    } catch (...) {
        if (dragHit) m_dragPointedResponder = savedDragPointed;
        m_pointedResponder = savedPointed;
        if (rawHit && !switched) {
            if (oldParent) oldParent->decreaseFocusCount(1);
            if (newParent) newParent->increaseFocusCount(1);
        }
        throw;
    }
    m_pointedResponder = savedPointed;
}

bool ScreenFocusInfo::ChainMemo::isWithin(const InputResponder* responder, const InputResponder* ancestor) {
    if (!responder || !ancestor) return false;
    const uint64_t now = InputResponder::getLinkChanges();
    // The chain stands while no link set since it was found belongs to a
    // responder on it. A move is asked about right after it is made, so
    // the few links set since the last question are known.
    if (responder == from && now - stamp <= InputResponder::kRecentLinkChanges) {
        bool stands = true;
        for (uint64_t change = stamp; change < now && stands; ++change)
            stands = chain.count(InputResponder::getRelinked(change)) == 0;
        if (stands) {
            stamp = now;
            return chain.count(ancestor) > 0;
        }
    }
    from = nullptr;
    // Dropped whole: a cleared set would keep its buckets, and clearing
    // them again for every short chain after a long one costs as much.
    if (!chain.empty()) std::unordered_set<const InputResponder*>().swap(chain);
    std::size_t length = 0;
    bool found = false;
    for (const InputResponder* r = responder; r; r = r->getParentResponder()) {
        found = found || r == ancestor;
        ++length;
    }
    // A short chain is cheaper to climb again than to remember.
    constexpr std::size_t kRemembered = 64;
    if (length >= kRemembered) {
        chain.reserve(length);
        for (const InputResponder* r = responder; r; r = r->getParentResponder()) chain.insert(r);
        from = responder;
        stamp = now;
    }
    return found;
}

InputResponder* ScreenFocusInfo::nearestCommonAncestor(InputResponder* a, InputResponder* b) {
    if (!a || !b) return nullptr;
    std::vector<InputResponder*> chainA, chainB;
    for (InputResponder* r = a; r; r = r->getParentResponder()) chainA.push_back(r);
    for (InputResponder* r = b; r; r = r->getParentResponder()) chainB.push_back(r);
    InputResponder* common = nullptr;
    auto ia = chainA.rbegin();
    auto ib = chainB.rbegin();
    for (; ia != chainA.rend() && ib != chainB.rend() && *ia == *ib; ++ia, ++ib) common = *ia;
    return common;
}

} // namespace QeltEngine
