#pragma once
#include "foundation/LuaCheckData.h"
#include "foundation/Validated.h"

namespace QeltEngine {

// A pointer that knows when its object is gone, for engine objects that keep
// another object without owning it (sequences their elements, the credits
// their lines, a container its compositions). It shares the liveness record
// of the object's Lua handles, which outlives the object, and reads nothing
// of the object itself once it has died. Silent: asking about a dead object
// is a normal question here, not a script error.
template <class T>
class WatchedPtr {
public:
    WatchedPtr() = default;
    explicit WatchedPtr(T* object) { reset(object); }
    WatchedPtr(const WatchedPtr& o) : m_object(o.m_object), m_data(o.m_data) {
        if (m_data) m_data->retain();
    }
    WatchedPtr& operator=(const WatchedPtr& o) {
        if (this != &o) {
            if (o.m_data) o.m_data->retain();
            clear();
            m_object = o.m_object;
            m_data = o.m_data;
        }
        return *this;
    }
    ~WatchedPtr() { clear(); }

    void reset(T* object = nullptr) {
        clear();
        if (!object) return;
        Validated* v = static_cast<Validated*>(object);
        if (!v->isAlive()) return; // retired: its teardown has begun
        LuaCheckData* data = v->getLuaCheckData();
        if (!data) {
            data = new LuaCheckData(v);
            v->setLuaCheckData(data);
        }
        data->retain();
        m_object = object;
        m_data = data;
    }

    // The object while it lives, else null.
    T* get() const { return m_data && m_data->watched ? m_object : nullptr; }
    // The stored address, for comparisons only.
    T* raw() const { return m_object; }
    explicit operator bool() const { return get() != nullptr; }

private:
    void clear() {
        LuaCheckData* data = m_data;
        m_object = nullptr;
        m_data = nullptr;
        if (data) data->release();
    }

    T* m_object = nullptr;
    LuaCheckData* m_data = nullptr;
};

} // namespace QeltEngine
