#pragma once
#include <cstdint>

namespace QeltEngine {

class LuaCheckData;

// Liveness part of every engine object that scripts can hold. The magic word
// and id let a Lua handle tell that its object is gone (or was replaced).
class Validated {
public:
    static constexpr uint32_t kAliveMagic = 0xDEADBEEFu;
    static constexpr uint32_t kDeadMagic = 0xFFFFFFFFu;

    Validated();
    Validated(const Validated&);            // a copy is a new object: new id
    Validated& operator=(const Validated&); // keeps this object's identity
    ~Validated();

    uint32_t getMagic() const { return m_magic; }
    uint64_t getObjectId() const { return m_id; }
    bool isAlive() const { return m_magic == kAliveMagic; }

    // Ends the object's life as its handles and watched pointers see it
    // before its last destructor runs: for an object whose most derived parts
    // are gone already, which must not be taken for one of them meanwhile.
    void retire();

    LuaCheckData* getLuaCheckData() const { return m_luaCheckData; }
    void setLuaCheckData(LuaCheckData* data) { m_luaCheckData = data; }

    // Draws the next object id from the process-wide counter (first id is 1).
    static uint64_t drawObjectId();

private:
    uint32_t m_magic;
    bool m_retired = false; // retire() holds a reference to its record, if any
    uint64_t m_id;
    LuaCheckData* m_luaCheckData;
};

} // namespace QeltEngine
