#pragma once
#include "foundation/Notification.h"
#include "foundation/NotifiedChange.h"
#include "foundation/Validated.h"
#include "foundation/Vector2.h"
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class InputResponder;
class ScreenFocusInfo;

// What one hit test carries down the tree: the screen point it started from
// and a responder whose subtree must not answer (the one being dragged).
struct ResponderQuery {
    Vector2f screenPoint;
    InputResponder* skip = nullptr;

    // Whether the walk passes `r` over with everything below it: the skipped
    // responder, and one that takes no pointer (its deletion has begun, or
    // the screen focuses are letting go of it as it leaves the scene).
    bool passesOver(const InputResponder* r) const;
};

// The first base of every scene entity: its name, its place in the responder
// chain and the pointer events scripts and controls listen to. respond()
// delivers one event for one pointer and lets it bubble up the chain.
class InputResponder : public Validated {
public:
    // The first argument is the responder's asEntity(); script handlers
    // receive it as the entity it is.
    using EventNotification = Notification<void(InputResponder*, ScreenFocusInfo*)>;
    using RenameNotification =
        Notification<void(InputResponder*, const std::string&, const std::string&)>;
    // An event is named by the notification member that carries it.
    using Event = EventNotification InputResponder::*;

    InputResponder();
    InputResponder(const InputResponder&) = delete;
    InputResponder& operator=(const InputResponder&) = delete;

    virtual void setRespondable(bool respondable);
    virtual bool isRespondable() const;
    // Hit test of a point given in this responder's own space.
    virtual InputResponder* findResponder(const Vector2f& point, ResponderQuery& query) = 0;
    virtual ~InputResponder();

    // The object handlers receive as their first argument: this responder
    // when it is a scene entity (the entity overrides this with its own
    // type), null for a responder that is no entity.
    virtual InputResponder* asEntity() { return nullptr; }

    // Its deletion has begun (a scene entity dying in the pending pass): it
    // takes no pointer any more, neither a hit test nor a drag.
    virtual bool isDying() const { return false; }
    // Its destruction has been asked for (it leaves at the next pending pass)
    // or has begun.
    virtual bool isDestroyAsked() const { return isDying(); }

    void respond(Event event, ScreenFocusInfo* focus, InputResponder* child, InputResponder* stop);
    // Stops the event being delivered from bubbling further.
    void discardEvent();

    // The log name of an event at the current responder-chain log level, or
    // null when such deliveries are not logged.
    static const char* getEventName(Event event);
    static bool isFocusEvent(Event event);
    static bool isClickEvent(Event event);

    std::string getNamesChain(bool rootFirst) const;
    std::string getNamesChainUpTo(const InputResponder* stop, bool rootFirst) const;
    // "(NULL)" for a null responder.
    static std::string namesChainOf(const InputResponder* responder, bool rootFirst = false);

    bool isGlobalRespondable() const;
    bool shouldHoldFocus() const;
    void setShouldHoldFocus(bool hold) { m_shouldHoldFocusFlag = hold; }

    void increaseFocusCount(unsigned int n);
    void decreaseFocusCount(unsigned int n);
    unsigned int getFocusCount() const { return m_focusCount; }

    // This responder is `ancestor` or lies below it.
    bool isWithin(const InputResponder* ancestor) const;
    // The same for any of `ancestors` (a short list, which counts as part of
    // the chain: whoever changes it calls noteChainChange). Each responder
    // passed keeps its answer, so asking it of every entity a walk visits
    // climbs each chain once.
    bool isWithinAny(const std::vector<const InputResponder*>& ancestors) const;

    // Notifies onRename, when it has handlers, before the name is stored.
    // From inside a handler, the name being notified is not notified again.
    void setName(const std::string& name);
    const std::string& getName() const { return m_name; }

    InputResponder* getParentResponder() const { return m_parentResponder; }
    // Kept equal to the entity's parent by the scene tree.
    void setParentResponder(InputResponder* parent) {
        m_parentResponder = parent;
        s_recentlyRelinked[s_linkChanges % kRecentLinkChanges] = this;
        ++s_linkChanges;
        noteChainChange();
    }
    // How many parent links have been set so far, and whose link the
    // change numbered `change` (counted from 0) set, while it is one of the
    // last kRecentLinkChanges (null before): enough for a walk up a chain to
    // know whether what it found still holds.
    static constexpr uint64_t kRecentLinkChanges = 16;
    static uint64_t getLinkChanges() { return s_linkChanges; }
    static const InputResponder* getRelinked(uint64_t change) {
        if (change >= s_linkChanges || s_linkChanges - change > kRecentLinkChanges) return nullptr;
        return s_recentlyRelinked[change % kRecentLinkChanges];
    }

    void setHandlingChildEvents(bool handling) { m_handlingChildEvents = handling; }
    bool isHandlingChildEvents() const { return m_handlingChildEvents; }
    void setSendEventsToParent(bool send) { m_sendEventsToParent = send; }
    bool isSendingEventsToParent() const { return m_sendEventsToParent; }
    void setMultiTouchable(bool multiTouchable) { m_multiTouchable = multiTouchable; }
    bool isMultiTouchable() const { return m_multiTouchable; }
    void setCursorOverName(const std::string& name) { m_cursorOverName = name; }
    const std::string& getCursorOverName() const { return m_cursorOverName; }
    void setHoldsFocus(bool holds) { m_holdsFocus = holds; }
    bool holdsFocus() const { return m_holdsFocus; }
    const Vector2f& getLocalHitPosition() const { return m_localHitPosition; }
    void setLocalHitPosition(const Vector2f& position) { m_localHitPosition = position; }

    static void registerLua(lua_State* L);

    // The seventeen pointer events, in their fixed order.
    EventNotification onFocusIn{"onFocusIn"};
    EventNotification onFocusOut{"onFocusOut"};
    EventNotification onFocusKeep{"onFocusKeep"};
    EventNotification onSlide{"onSlide"};
    EventNotification onClickBegin{"onClickBegin"};
    EventNotification onClickEnd{"onClickEnd"};
    EventNotification onRightClickBegin{"onRightClickBegin"};
    EventNotification onRightClickEnd{"onRightClickEnd"};
    EventNotification onDragFocusIn{"onDragFocusIn"};
    EventNotification onDragFocusOut{"onDragFocusOut"};
    EventNotification onDragFocusKeep{"onDragFocusKeep"};
    EventNotification onDragFinish{"onDragFinish"};
    EventNotification onDragAbort{"onDragAbort"};
    EventNotification onDragClickBegin{"onDragClickBegin"};
    EventNotification onDragClickEnd{"onDragClickEnd"};
    EventNotification onDragRightClickBegin{"onDragRightClickBegin"};
    EventNotification onDragRightClickEnd{"onDragRightClickEnd"};
    RenameNotification onRename{"onRename"};

    // Counts every change of what a climb up a chain of responders or
    // entities reads (a parent link, a flag, a local transform): an answer
    // kept with the count it was worked out at holds while the count does.
    static uint64_t getChainEpoch() { return s_chainEpoch; }
    static void noteChainChange() { ++s_chainEpoch; }

protected:
    std::string m_name;
    InputResponder* m_parentResponder = nullptr;
    static inline uint64_t s_linkChanges = 0;
    // Compared only, never followed.
    static inline const InputResponder* s_recentlyRelinked[kRecentLinkChanges] = {};
    Vector2f m_localHitPosition;
    bool m_handlingChildEvents = false;
    bool m_sendEventsToParent = true;
    bool m_respondable = true;
    bool m_shouldHoldFocusFlag = false;
    std::string m_cursorOverName;
    bool m_holdsFocus = false;
    unsigned int m_focusCount = 0;
    bool m_multiTouchable = false;
    NotifiedChange<std::string> m_rename;

private:
    static inline uint64_t s_chainEpoch = 1;
    // isGlobalRespondable's answer, as of the epoch stamped.
    mutable uint64_t m_respondableStamp = 0;
    mutable bool m_globalRespondableMemo = false;
    // isWithinAny's answer, as of the epoch stamped.
    mutable uint64_t m_withinStamp = 0;
    mutable bool m_withinMemo = false;
};

} // namespace QeltEngine
