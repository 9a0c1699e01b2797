#include "input/InputResponder.h"

#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"

#include <boost/format.hpp>
#include <algorithm>
#include <vector>

namespace QeltEngine {

namespace {

// Nesting depth of respond(): -1 outside any delivery, 0 for the top-level
// call. Kept process-wide so that nested deliveries from handlers indent.
int s_respondDepth = -1;

struct DepthScope {
    int saved;
    DepthScope() : saved(s_respondDepth) { ++s_respondDepth; }
    ~DepthScope() { s_respondDepth = saved; }
};

struct EventInfo {
    InputResponder::Event event;
    const char* name;
    int logLevel; // smallest level that logs the delivery; 0 = never
};

const EventInfo kEvents[] = {
    {&InputResponder::onFocusIn, "onFocusIn", 2},
    {&InputResponder::onFocusOut, "onFocusOut", 2},
    {&InputResponder::onFocusKeep, "onFocusKeep", 0},
    {&InputResponder::onSlide, "onSlide", 0},
    {&InputResponder::onClickBegin, "onClickBegin", 1},
    {&InputResponder::onClickEnd, "onClickEnd", 1},
    {&InputResponder::onRightClickBegin, "onRightClickBegin", 1},
    {&InputResponder::onRightClickEnd, "onRightClickEnd", 1},
    {&InputResponder::onDragFocusIn, "onDragFocusIn", 2},
    {&InputResponder::onDragFocusOut, "onDragFocusOut", 2},
    {&InputResponder::onDragFocusKeep, "onDragFocusKeep", 0},
    {&InputResponder::onDragFinish, "onDragFinish", 1},
    {&InputResponder::onDragAbort, "onDragAbort", 1},
    {&InputResponder::onDragClickBegin, "onDragClickBegin", 1},
    {&InputResponder::onDragClickEnd, "onDragClickEnd", 1},
    {&InputResponder::onDragRightClickBegin, "onDragRightClickBegin", 1},
    {&InputResponder::onDragRightClickEnd, "onDragRightClickEnd", 1},
};

uint32_t shortId(const InputResponder* r) {
    return static_cast<uint32_t>(r->getObjectId());
}

} // namespace

bool ResponderQuery::passesOver(const InputResponder* r) const {
    return r == skip || r->isDying() || InputDispatcher::isBeingReleased(r);
}

InputResponder::InputResponder() : m_name("InputResponder") {}

InputResponder::~InputResponder() {
    // The screen focuses let go of what leaves the scene before it is freed;
    // whatever path frees a responder, none keeps its address beyond this.
    if (InputDispatcher* input = InputDispatcher::peekInstance()) input->forgetResponder(this);
}

void InputResponder::setRespondable(bool respondable) {
    if (respondable != m_respondable) noteChainChange();
    m_respondable = respondable;
}

bool InputResponder::isRespondable() const { return m_respondable; }

const char* InputResponder::getEventName(Event event) {
    const int level = InputDispatcher::getRespondingChainLogLevel();
    if (level < 1) return nullptr;
    for (const EventInfo& info : kEvents) {
        if (info.event == event) {
            if (info.logLevel == 0 || level < info.logLevel) return nullptr;
            return info.name;
        }
    }
    return nullptr;
}

bool InputResponder::isFocusEvent(Event event) {
    return event == &InputResponder::onFocusIn || event == &InputResponder::onFocusOut ||
           event == &InputResponder::onFocusKeep;
}

bool InputResponder::isClickEvent(Event event) {
    return event == &InputResponder::onClickBegin || event == &InputResponder::onClickEnd ||
           event == &InputResponder::onRightClickBegin || event == &InputResponder::onRightClickEnd;
}

void InputResponder::respond(Event event, ScreenFocusInfo* focus, InputResponder* child,
                             InputResponder* stop) {
    // Restored on every exit, also when a script error passes through.
    DepthScope scope;
    // The event bubbles up one responder a level deeper at a time, in a loop:
    // a chain of any depth takes no stack.
    for (InputResponder* self = this;; ++s_respondDepth) {
        const int depth = s_respondDepth;
        const int indent = 2 * depth;

        if (depth == 0 && focus) focus->discardingResponder = nullptr;

        const char* name = getEventName(event);

        if (self == stop) {
            if (name)
                Log::writeInfo("%*s+ %s - stopped on %s", indent, "", name,
                               self->getNamesChain(false).c_str());
            return;
        }

        const bool focusEvent = isFocusEvent(event);
        const bool handles = self->m_handlingChildEvents || focusEvent;

        if (name && depth == 0 && focus) {
            Log::writeInfo(
                "\nResponding for %s:\n\tm_dragResponder = %s\n\tm_pointedResponder = %s"
                "\n\tm_dragPointedResponder = %s",
                name,
                focus->m_dragResponder ? focus->m_dragResponder->getNamesChain(false).c_str() : "(null)",
                focus->m_pointedResponder ? focus->m_pointedResponder->getNamesChain(false).c_str()
                                          : "(null)",
                focus->m_dragPointedResponder
                    ? focus->m_dragPointedResponder->getNamesChain(false).c_str()
                    : "(null)");
        }

        if (child && !handles) {
            if (name)
                Log::writeInfo("%*s+ %s - CHILD EVENT IGNORED BY '%s'", indent, "", name,
                               self->m_name.c_str());
        } else {
            if (name) Log::writeInfo("%*s+ %s '%s'", indent, "", name, self->m_name.c_str());
            if (self->m_focusCount > 1 && !self->m_multiTouchable && isClickEvent(event)) {
                if (name)
                    Log::writeInfo("%*s+ %s - MULTI TOUCH IGNORED BY '%s'", indent, "", name,
                                   self->m_name.c_str());
            } else {
                (self->*event).notify(self->asEntity(), focus);
            }
        }

        const bool send = self->m_sendEventsToParent || focusEvent;
        InputResponder* parent = self->m_parentResponder;
        const bool discarded = focus && focus->discardingResponder;
        if (send && parent && !discarded) {
            child = self;
            self = parent;
            continue;
        }
        if (name) {
            if (!send) {
                Log::writeInfo("%*s+ %s - NOT SENT TO %s", indent + 2, "", name,
                               namesChainOf(parent).c_str());
            } else if (discarded) {
                Log::writeInfo("%*s+ %s - EVENT DISCARDED BEFORE %s", indent + 2, "", name,
                               namesChainOf(parent).c_str());
            }
        }
        return;
    }
}

void InputResponder::discardEvent() {
    ScreenFocusInfo* focus = InputDispatcher::getHandledScreenFocus();
    if (focus) focus->discardingResponder = this;
}

std::string InputResponder::getNamesChain(bool rootFirst) const {
    return getNamesChainUpTo(nullptr, rootFirst);
}

std::string InputResponder::getNamesChainUpTo(const InputResponder* stop, bool rootFirst) const {
    // Gathered first, then written from either end: a chain of any depth
    // takes no stack.
    std::vector<const InputResponder*> chain{this};
    while (chain.back()->m_parentResponder && chain.back() != stop) chain.push_back(chain.back()->m_parentResponder);
    const InputResponder* top = chain.back();
    std::string text = (boost::format("'%1%' (%2%)") % top->m_name % shortId(top)).str();
    if (rootFirst) {
        for (std::size_t i = chain.size() - 1; i-- > 0;)
            text += (boost::format(" < '%1%'(%2%)") % chain[i]->m_name % shortId(chain[i])).str();
        return text;
    }
    std::string below;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        below += (boost::format("'%1%'(%2%) > ") % chain[i]->m_name % shortId(chain[i])).str();
    return below + text;
}

std::string InputResponder::namesChainOf(const InputResponder* responder, bool rootFirst) {
    return responder ? responder->getNamesChain(rootFirst) : std::string("(NULL)");
}

bool InputResponder::isGlobalRespondable() const {
    // The climb stops where it always did, at the first responder that does
    // not respond, or earlier, at one whose answer still holds; every
    // responder it passed keeps its answer. Asked for every entry of a deep
    // chain (the hit test's entries ordered in from one), the chain is
    // climbed once, not once per entry.
    const uint64_t epoch = s_chainEpoch;
    if (m_respondableStamp == epoch) return m_globalRespondableMemo;
    std::vector<const InputResponder*> climbed;
    bool answer = true;
    for (const InputResponder* r = this; r; r = r->m_parentResponder) {
        if (r->m_respondableStamp == epoch) {
            answer = r->m_globalRespondableMemo;
            break;
        }
        climbed.push_back(r);
        if (!r->isRespondable()) break;
    }
    for (std::size_t i = climbed.size(); i-- > 0;) {
        answer = answer && climbed[i]->isRespondable();
        climbed[i]->m_respondableStamp = epoch;
        climbed[i]->m_globalRespondableMemo = answer;
    }
    return answer;
}

// These three walk the whole chain up in a loop: a chain of any depth takes
// no stack.
bool InputResponder::shouldHoldFocus() const {
    for (const InputResponder* r = this; r; r = r->m_parentResponder) {
        if (r->m_shouldHoldFocusFlag) return true;
        if (!r->m_sendEventsToParent) return false;
    }
    return false;
}

void InputResponder::increaseFocusCount(unsigned int n) {
    for (InputResponder* r = this; r; r = r->m_parentResponder) r->m_focusCount += n;
}

void InputResponder::decreaseFocusCount(unsigned int n) {
    for (InputResponder* r = this; r; r = r->m_parentResponder) {
        // Never wraps: a count that would go below zero ends at zero.
        r->m_focusCount = r->m_focusCount > n ? r->m_focusCount - n : 0;
        if (r->m_focusCount == 0) r->m_holdsFocus = false;
    }
}

bool InputResponder::isWithin(const InputResponder* ancestor) const {
    if (!ancestor) return false;
    for (const InputResponder* r = this; r; r = r->m_parentResponder)
        if (r == ancestor) return true;
    return false;
}

bool InputResponder::isWithinAny(const std::vector<const InputResponder*>& ancestors) const {
    const uint64_t epoch = s_chainEpoch;
    if (m_withinStamp == epoch) return m_withinMemo;
    std::vector<const InputResponder*> climbed;
    bool answer = false;
    for (const InputResponder* r = this; r; r = r->m_parentResponder) {
        if (r->m_withinStamp == epoch) {
            answer = r->m_withinMemo;
            break;
        }
        climbed.push_back(r);
        if (std::find(ancestors.begin(), ancestors.end(), r) != ancestors.end()) {
            answer = true;
            break;
        }
    }
    // Below a responder within, everything is; above the first one within,
    // the answer is the one found higher up.
    for (std::size_t i = climbed.size(); i-- > 0;) {
        answer = answer || std::find(ancestors.begin(), ancestors.end(), climbed[i]) != ancestors.end();
        climbed[i]->m_withinStamp = epoch;
        climbed[i]->m_withinMemo = answer;
    }
    return answer;
}

void InputResponder::setName(const std::string& name) {
    // A handler that renames to the name being notified (one that keeps
    // names in lower case) asks for that same rename: not notified again.
    if (m_rename.isBeingNotified(name)) return;
    if (!onRename.hasHandlers() && !m_rename.isNotifying()) {
        m_name = name;
        return;
    }
    // Copies: a handler may rename again while this notification runs. The
    // name a handler set last is the one that stays.
    const std::string oldName = m_name;
    const std::string newName = name;
    // The name stays also when a handler fails: those before it have heard it.
    PassErrors errors;
    m_name = m_rename.run(newName, [&](const bool& superseded) {
        errors.run([&] { onRename.notifyUntil(superseded, asEntity(), oldName, newName); });
    });
    errors.rethrow();
}

} // namespace QeltEngine
