#pragma once
#include "foundation/RefCounted.h"
#include <atomic>
#include <string>

namespace QeltEngine {

// Record shared by all Lua handles of one object. It outlives the object: the
// object's teardown clears `watched`, and later uses of a handle are refused.
class LuaCheckData : public RefCounted {
public:
    explicit LuaCheckData(Validated* object);
    ~LuaCheckData() override;

    // False when the object is gone (an Error row is written).
    bool check() const;

    // Whether the watched object is still the one this record was made for,
    // as check() decides it, but writing nothing.
    bool watchesLiveObject() const {
        return watched && watched->getMagic() == Validated::kAliveMagic &&
               watched->getObjectId() == static_cast<uint64_t>(watchedId);
    }

    // The object's teardown (any thread): the link to it is cut, and the
    // states that anchor its Lua value are told they may let it go.
    void objectGone();

    // A Lua state keeps a value as this object's one value (main thread).
    void noteAnchoredValue() { m_anchored.store(true, std::memory_order_relaxed); }
    bool hasAnchoredValue() const { return m_anchored.load(std::memory_order_relaxed); }

    // The object lives as long as its Lua value does (a texture a script
    // made): that value is kept only while a script holds it, since anchoring
    // it would keep the object, and the object the value, for ever. Set
    // before the first value is made (main thread).
    void noteOwnedByItsValue() { m_ownedByItsValue = true; }
    bool isOwnedByItsValue() const { return m_ownedByItsValue; }

    Validated* watched;
    uint32_t watchedId;
    std::string deletionCause;

private:
    std::atomic<bool> m_anchored{false};
    bool m_ownedByItsValue = false;
    // The cause (often a whole stack with its locals) is written with the
    // first refusal only: a game that keeps asking a dead handle would
    // otherwise write it again on every try.
    mutable bool m_causeWritten = false;
};

} // namespace QeltEngine
