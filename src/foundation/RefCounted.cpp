#include "foundation/RefCounted.h"
#include <mutex>

namespace QeltEngine {

namespace {
// One process-wide lock for every count. It is never destroyed so that it
// outlives whatever the exit handlers release.
std::mutex& countLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
} // namespace

void RefCounted::retain() {
    std::lock_guard<std::mutex> guard(countLock());
    ++m_count;
}

bool RefCounted::dropReference() {
    std::lock_guard<std::mutex> guard(countLock());
    --m_count;
    return m_count <= 0;
}

bool RefCounted::release() {
    const bool dead = dropReference();
    if (dead) delete this;
    return dead;
}

int32_t RefCounted::getRefCount() const {
    std::lock_guard<std::mutex> guard(countLock());
    return m_count;
}

RefCounted::~RefCounted() = default;

} // namespace QeltEngine
