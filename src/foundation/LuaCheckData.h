#pragma once
#include "foundation/RefCounted.h"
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

    Validated* watched;
    uint32_t watchedId;
    std::string deletionCause;
};

} // namespace QeltEngine
