#include "foundation/LuaCheckData.h"
#include "foundation/Log.h"
#include "foundation/LuaValueAnchors.h"

namespace QeltEngine {

LuaCheckData::LuaCheckData(Validated* object)
    : watched(object), watchedId(static_cast<uint32_t>(object ? object->getObjectId() : 0)) {}

bool LuaCheckData::check() const {
    if (!watched) {
        if (m_causeWritten) {
            Log::writeError("Accessing deleted object with ID %d (deletion cause above).",
                            static_cast<int>(watchedId));
        } else {
            m_causeWritten = true;
            Log::writeError("Accessing deleted object with ID %d\nDeletion cause: %s",
                            static_cast<int>(watchedId), deletionCause.c_str());
        }
        return false;
    }
    // The memory no longer holds the object this record was made for (it
    // was freed behind our back or reused): refuse it like a deleted one
    // rather than hand the engine a stranger.
    if (watched->getMagic() != Validated::kAliveMagic ||
        watched->getObjectId() != static_cast<uint64_t>(watchedId)) {
        Log::writeError("Invalid object access - ID [%d].", static_cast<int>(watchedId));
        return false;
    }
    return true;
}

void LuaCheckData::objectGone() {
    if (!watched) return;
    watched = nullptr;
    if (m_anchored.load(std::memory_order_relaxed)) LuaValueAnchors::objectGone(watchedId);
}

LuaCheckData::~LuaCheckData() {
    if (watched) {
        if (watched->getMagic() != Validated::kAliveMagic ||
            watched->getObjectId() != static_cast<uint64_t>(watchedId)) {
            // Not our object any more: writing into it would corrupt another.
            Log::writeError("Invalid object access - ID [%d].", static_cast<int>(watchedId));
        } else {
            watched->setLuaCheckData(nullptr);
        }
        watched = nullptr;
    }
}

} // namespace QeltEngine
