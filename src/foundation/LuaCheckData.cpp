#include "foundation/LuaCheckData.h"
#include "foundation/Log.h"

namespace QeltEngine {

LuaCheckData::LuaCheckData(Validated* object)
    : watched(object), watchedId(static_cast<uint32_t>(object ? object->getObjectId() : 0)) {}

bool LuaCheckData::check() const {
    if (!watched) {
        Log::writeError("Accessing deleted object with ID %d\nDeletion cause: %s",
                        static_cast<int>(watchedId), deletionCause.c_str());
        return false;
    }
    if (watched->getMagic() != Validated::kAliveMagic ||
        watched->getObjectId() != static_cast<uint64_t>(watchedId)) {
        Log::writeError("Invalid object access - ID [%d].", static_cast<int>(watchedId));
    }
    return true;
}

LuaCheckData::~LuaCheckData() {
    if (watched) {
        if (watched->getMagic() != Validated::kAliveMagic ||
            watched->getObjectId() != static_cast<uint64_t>(watchedId)) {
            Log::writeError("Invalid object access - ID [%d].", static_cast<int>(watchedId));
        }
        watched->setLuaCheckData(nullptr);
        watched = nullptr;
    }
}

} // namespace QeltEngine
