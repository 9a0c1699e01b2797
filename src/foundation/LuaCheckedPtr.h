#pragma once
#include "foundation/LuaCheckData.h"
#include <utility>

namespace QeltEngine {

// The handle through which Lua holds an engine object. It never keeps the
// object alive; all handles of one object share one record that outlives it,
// so a handle can tell that its object is gone. Every use goes through get().
template <class T>
class LuaCheckedPtr {
public:
    LuaCheckedPtr() = default;

    // Only from a living object (or null): reads the object's liveness part.
    LuaCheckedPtr(T* object) : m_object(object) {
        if (!m_object) return;
        Validated* v = static_cast<Validated*>(m_object);
        LuaCheckData* data = v->getLuaCheckData();
        if (!data && !v->isAlive()) {
            // Retired (its teardown has begun): a record of its own, which
            // refuses every use.
            data = new LuaCheckData(nullptr);
        } else if (!data) {
            data = new LuaCheckData(v);
            v->setLuaCheckData(data);
        }
        data->retain();
        m_data = data;
    }

    LuaCheckedPtr(const LuaCheckedPtr& o) : m_object(o.m_object), m_data(o.m_data) {
        if (m_data) m_data->retain();
    }
    LuaCheckedPtr(LuaCheckedPtr&& o) noexcept : m_object(o.m_object), m_data(o.m_data) {
        o.m_object = nullptr;
        o.m_data = nullptr;
    }
    // A handle of a derived class converts to a handle of its base, sharing
    // the record.
    template <class U>
    LuaCheckedPtr(const LuaCheckedPtr<U>& o) : m_object(o.rawObject()), m_data(o.record()) {
        if (m_data) m_data->retain();
    }

    ~LuaCheckedPtr() { reset(); }

    LuaCheckedPtr& operator=(LuaCheckedPtr o) noexcept {
        std::swap(m_object, o.m_object);
        std::swap(m_data, o.m_data);
        return *this;
    }

    // The object, or null when there is none or the use is refused: the object
    // was destroyed, or its liveness part no longer matches the record (the
    // record's check writes the Error row in both cases).
    T* get() const {
        if (!m_object) return nullptr;
        if (!m_data->check()) return nullptr;
        const Validated* v = m_data->watched;
        if (!v->isAlive() || v->getObjectId() != static_cast<uint64_t>(m_data->watchedId))
            return nullptr;
        return m_object;
    }

    // get() without the Error row: for a caller that hands a refused handle
    // on to a path that reports it.
    T* getQuietly() const {
        if (!m_object || !m_data->watchesLiveObject()) return nullptr;
        return m_object;
    }

    bool isNull() const { return m_object == nullptr; }
    // The stored pointer, unchecked: only for comparisons and casts that do
    // not dereference it.
    T* rawObject() const { return m_object; }
    LuaCheckData* record() const { return m_data; }

    void reset() {
        LuaCheckData* data = m_data;
        m_object = nullptr;
        m_data = nullptr;
        if (data) data->release();
    }

private:
    T* m_object = nullptr;
    LuaCheckData* m_data = nullptr;
};

// Found by argument-dependent lookup from the binding layer.
template <class T>
T* get_pointer(const LuaCheckedPtr<T>& p) {
    return p.get();
}

} // namespace QeltEngine
