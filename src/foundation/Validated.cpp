#include "foundation/Validated.h"
#include "foundation/LuaCheckData.h"
#include <atomic>

namespace QeltEngine {

namespace {
std::atomic<uint32_t>& objectCounter() {
    static std::atomic<uint32_t> counter{0};
    return counter;
}
} // namespace

uint64_t Validated::drawObjectId() {
    return static_cast<uint64_t>(objectCounter().fetch_add(1) + 1);
}

Validated::Validated() : m_magic(kAliveMagic), m_id(drawObjectId()), m_luaCheckData(nullptr) {}

Validated::Validated(const Validated&) : Validated() {}

Validated& Validated::operator=(const Validated&) { return *this; }

void Validated::retire() {
    if (m_retired) return;
    // The record stays, its object gone: handles made from now on share it
    // and are refused with the cause of the deletion, as later ones will be.
    // Without a record, none is made for this object any more.
    if (m_luaCheckData) {
        m_luaCheckData->retain();
        m_luaCheckData->objectGone();
    }
    m_retired = true;
    m_magic = kDeadMagic;
}

Validated::~Validated() {
    if (LuaCheckData* data = m_luaCheckData) {
        data->objectGone();
        if (m_retired) data->release();
    }
    // The compiler treats stores into an object whose lifetime is ending as
    // dead and drops them; the dead marks exist to be read after that, so
    // they are written as volatile stores that always reach memory.
    *static_cast<LuaCheckData* volatile*>(&m_luaCheckData) = nullptr;
    *const_cast<volatile uint32_t*>(&m_magic) = kDeadMagic;
    *const_cast<volatile uint64_t*>(&m_id) = 0;
}

} // namespace QeltEngine
