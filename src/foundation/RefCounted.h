#pragma once
#include "foundation/Validated.h"
#include <cstdint>

namespace QeltEngine {

// Intrusive reference count. The count starts at 0: whoever keeps a new object
// takes the first reference; a release that drops the count to 0 or below
// deletes the object.
class RefCounted : public Validated {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : Validated(), m_count(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }

    void retain();
    // Returns true when the object no longer exists.
    virtual bool release();
    virtual ~RefCounted();

    int32_t getRefCount() const;

protected:
    // Takes one reference away without deleting the object; true when that
    // left none, and the caller then deletes it. For subclasses that must
    // settle other state between the count reaching zero and the deletion.
    bool dropReference();

private:
    int32_t m_count = 0;
};

// Owning pointer holding one reference.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : m_p(p) { if (m_p) m_p->retain(); }
    RefPtr(const RefPtr& o) : m_p(o.m_p) { if (m_p) m_p->retain(); }
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    RefPtr(const RefPtr<U>& o) : m_p(o.get()) { if (m_p) m_p->retain(); }
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& o) { return assign(o.m_p); }
    RefPtr& operator=(RefPtr&& o) noexcept {
        if (this != &o) { T* old = m_p; m_p = o.m_p; o.m_p = nullptr; if (old) old->release(); }
        return *this;
    }
    RefPtr& operator=(T* p) { return assign(p); }

    void reset() { T* old = m_p; m_p = nullptr; if (old) old->release(); }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const RefPtr& o) const { return m_p == o.m_p; }
    bool operator!=(const RefPtr& o) const { return m_p != o.m_p; }

private:
    RefPtr& assign(T* p) {
        if (p) p->retain();       // retain first: self-assignment stays alive
        T* old = m_p;
        m_p = p;
        if (old) old->release();
        return *this;
    }
    T* m_p = nullptr;
};

} // namespace QeltEngine
