#pragma once
#include "foundation/Matrix44.h"
#include "foundation/RefCounted.h"
#include "foundation/Validated.h"

#include <cstdint>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Animation;

// One key of a track: a whole bone (or entity) matrix.
struct AnimationFrame {
    int32_t tag = 0; // carried along, read by nothing
    Matrix44 matrix;
};

// The keys of one bone, named after it. Owned by its animation.
class AnimationTrack : public Validated {
public:
    explicit AnimationTrack(const std::string& name = std::string()) : m_name(name) {}

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    void addKey(const Matrix44& matrix);
    int getKeyCount() const { return static_cast<int>(m_keys.size()); }
    const AnimationFrame& getKey(int index) const { return m_keys[static_cast<std::size_t>(index)]; }

    // Replay of the track as whole matrices (an entity's own animation): the
    // next key, key 0 after the last; null for a track without keys.
    const AnimationFrame* nextFrame();
    int getFrame() const { return m_frame; }

    Animation* getOwner() const { return m_owner; }

private:
    friend class Animation;
    std::string m_name;
    int32_t m_frame = 0;
    std::vector<AnimationFrame> m_keys;
    Animation* m_owner = nullptr;
};

// A set of tracks, one per bone name. Owns its tracks. Counted: whoever
// keeps it holds a reference (the script's value, the skeleton it is given
// to, an entity replaying one of its tracks), and the last one to let go
// frees it, so a loaded animation that nothing keeps does not stay behind.
class Animation : public RefCounted {
public:
    Animation() = default;
    ~Animation() override;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;

    // Takes ownership. A track that already belongs to an animation is
    // refused with an Error row (it would be deleted twice).
    bool addTrack(AnimationTrack* track);
    int getTrackCount() const { return static_cast<int>(m_tracks.size()); }
    // Null with an Error row for an index outside the list.
    AnimationTrack* getTrack(int index) const;
    const std::vector<AnimationTrack*>& getTracks() const { return m_tracks; }

    // The skeleton that plays the animation, or null. One at a time: a
    // skeleton refuses an animation another one plays.
    const void* getOwner() const { return m_owner; }
    void setOwner(const void* owner) { m_owner = owner; }

    static void registerLua(lua_State* L);

private:
    std::vector<AnimationTrack*> m_tracks;
    const void* m_owner = nullptr;
};

// Scripts hold animations through counted pointers; the binding layer finds
// the object through this.
inline Animation* get_pointer(const RefPtr<Animation>& p) { return p.get(); }

} // namespace QeltEngine
