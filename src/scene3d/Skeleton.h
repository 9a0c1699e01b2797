#pragma once
#include "foundation/Matrix44.h"
#include "foundation/RefCounted.h"
#include "foundation/Validated.h"
#include "foundation/Vector3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Animation;
class AnimationTrack;
struct AnimationFrame;
class Skeleton;

// Play modes of a skeleton.
enum SkeletonMode : int32_t {
    SKELETON_MODE_ONCE = 0,
    SKELETON_MODE_BACKWARDS = 1,
    SKELETON_MODE_LOOP = 4,
};

// One bone: its bind matrix from the model file, its current matrix (its key
// or its own position, rotation and scale, times its parent's current
// matrix) and its skin matrix (bind x current), which skinning reads.
class Bone : public Validated {
public:
    // Out of line: the track's animation is only declared here.
    explicit Bone(Skeleton* skeleton);
    ~Bone();
    Bone(const Bone&) = delete;
    Bone& operator=(const Bone&) = delete;

    // True when the bone was posed; false at the end of its track.
    bool applyNextFrame(const Matrix44* parentMatrix);
    void updateChildren(float dt);
    void setFrame(int32_t f);
    void setAnimationTrack(AnimationTrack* track);
    AnimationTrack* getAnimationTrack() const { return track; }

    Matrix44 currentMatrix;
    Skeleton* skeleton;
    std::string name;
    int32_t id = -1;
    int32_t parentId = -1;
    Matrix44 bindMatrix;
    Matrix44 skinMatrix;
    Vector3 position;
    Vector3 rotation; // degrees
    Vector3 scale{0, 0, 0};
    bool useTRS = false;
    int32_t frame = 0;
    Bone* parent = nullptr;
    std::vector<Bone*> children;

private:
    const AnimationFrame* nextKey();
    void setPose(const Matrix44& current);

    AnimationTrack* track = nullptr;
    // The animation that owns track: a bone may go on reading a track after
    // its skeleton has moved to another animation (or to none), and no
    // script or skeleton need hold that one any longer.
    RefPtr<Animation> trackAnimation;
};

// The bone hierarchy of a mesh and its frame-based playback: all bones
// advance by one key per 1/fps seconds, once forwards, once backwards or
// looped. Owns its bones. Its animation is reference-counted: the skeleton
// holds one reference and each bone one to the animation of its track, so an
// animation lives on while any bone still reads it.
class Skeleton : public Validated {
public:
    Skeleton() = default;
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    Bone* addBone();
    // Root, parents, children and the id table; run once after the bones
    // are added.
    void linkBones();
    Bone* findBoneByName(const std::string& name) const;
    Bone* findBoneById(int32_t id) const;
    // Null for an id that names no bone.
    const Matrix44* getBoneSkinMatrix(int32_t id) const;
    const std::vector<Bone*>& getBonesById() const { return m_bonesById; }

    // Keeps a reference. Each bone the animation has a track for takes it
    // and goes to its first key (its frame stays), also when the skeleton
    // already holds that animation. Bones the new animation (or null) has no
    // track for go on with the track they had, which keeps its animation
    // alive; the skeleton lets go of the animation held before. An animation
    // another skeleton plays is refused with an Error row.
    void setAnimation(Animation* animation);
    Animation* getAnimation() const { return m_animation.get(); }

    // Returns whether the skeleton is still playing (see the play rules).
    bool update(float dt, bool force);

    int getBonesCount() const { return static_cast<int>(m_bones.size()); }
    Bone* getBone(int index) const { return m_bones[static_cast<std::size_t>(index)].get(); }
    Bone* getRootBone() const { return m_rootBone; }
    void setMode(int32_t mode) { m_mode = mode; }
    int32_t getMode() const { return m_mode; }
    void setFPS(float fps) { m_fps = fps; }
    float getFPS() const { return m_fps; }
    void play() { m_playing = true; }
    void stop() { m_playing = false; }
    bool isPlaying() const { return m_playing; }
    void setFrame(int32_t f);

    // Counts the changes of any bone's skin matrix, so a mesh skins again
    // only when a bone moved.
    uint64_t getPoseVersion() const { return m_poseVersion; }
    void notePoseChange() { ++m_poseVersion; }

    // The mesh that owns the skeleton, or null.
    const void* getOwner() const { return m_owner; }
    void setOwner(const void* owner) { m_owner = owner; }

    static void registerLua(lua_State* L);

private:
    std::vector<std::unique_ptr<Bone>> m_bones;
    Bone* m_rootBone = nullptr;
    RefPtr<Animation> m_animation;
    float m_fps = 25;
    float m_clock = 0.0001f;
    bool m_playing = false;
    int32_t m_mode = SKELETON_MODE_ONCE;
    bool m_started = false;
    std::vector<Bone*> m_bonesById;
    uint64_t m_poseVersion = 0;
    const void* m_owner = nullptr;
};

} // namespace QeltEngine
