#include "scene3d/Skeleton.h"

#include "foundation/Log.h"
#include "scene3d/Animation.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace QeltEngine {

namespace {
// Bone ids index a table; the readers refuse larger ones.
constexpr int32_t kMaxBoneId = 65535;
} // namespace

// ---- Bone ------------------------------------------------------------------

Bone::Bone(Skeleton* skeleton) : skeleton(skeleton) {}

Bone::~Bone() = default;

void Bone::setPose(const Matrix44& current) {
    currentMatrix = current;
    Matrix44 skin = bindMatrix;
    skin *= currentMatrix;
    if (std::memcmp(skin.m, skinMatrix.m, sizeof skin.m) != 0) {
        skinMatrix = skin;
        if (skeleton) skeleton->notePoseChange();
    }
}

const AnimationFrame* Bone::nextKey() {
    const int32_t count = track->getKeyCount();
    if (count <= 0) return nullptr;
    const int32_t mode = skeleton ? skeleton->getMode() : SKELETON_MODE_ONCE;
    if (mode == SKELETON_MODE_LOOP) {
        if (frame >= count || frame < 0) frame = 0;
        return &track->getKey(frame++);
    }
    if (mode == SKELETON_MODE_BACKWARDS) {
        if (frame < 0) {
            frame = count - 1;
            return nullptr;
        }
        // A frame set past the end starts from the last key.
        if (frame >= count) frame = count - 1;
        return &track->getKey(frame--);
    }
    // Once forwards; modes without a meaning of their own play this way.
    if (frame >= count || frame < 0) {
        frame = 0;
        return nullptr;
    }
    return &track->getKey(frame++);
}

bool Bone::applyNextFrame(const Matrix44* parentMatrix) {
    if (!track) {
        Matrix44 current = currentMatrix;
        if (useTRS) {
            current = Matrix44();
            if (scale.x != 1 || scale.y != 1 || scale.z != 1) current.scale(scale);
            if (rotation.x != 0 || rotation.y != 0 || rotation.z != 0) current.rotate(rotation);
            if (position.x != 0 || position.y != 0 || position.z != 0) current.translate(position);
            if (parentMatrix) current *= *parentMatrix;
        }
        setPose(current);
        return true;
    }
    const AnimationFrame* key = nextKey();
    if (!key) return false;
    Matrix44 current = key->matrix;
    if (parentMatrix) current *= *parentMatrix;
    setPose(current);
    return true;
}

void Bone::updateChildren(float dt) {
    (void)dt;
    // Depth first, each child posed from its parent's matrix before its own
    // children, in child order: a stack of our own rather than one call
    // frame per level, as a chain of bones may be very long.
    struct Frame {
        Bone* bone;
        std::size_t next;
    };
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.bone->children.size()) {
            stack.pop_back();
            continue;
        }
        Bone* parentBone = f.bone;
        Bone* child = parentBone->children[f.next++];
        child->applyNextFrame(&parentBone->currentMatrix);
        stack.push_back(Frame{child, 0});
    }
}

void Bone::setFrame(int32_t f) {
    // Every bone below takes the same frame; the order does not matter, and
    // the walk keeps its own stack for long chains.
    std::vector<Bone*> pending{this};
    while (!pending.empty()) {
        Bone* bone = pending.back();
        pending.pop_back();
        bone->frame = f;
        if (bone->track && f >= bone->track->getKeyCount()) bone->frame = bone->track->getKeyCount();
        for (std::size_t i = bone->children.size(); i-- > 0;) pending.push_back(bone->children[i]);
    }
}

void Bone::setAnimationTrack(AnimationTrack* newTrack) {
    track = newTrack;
    trackAnimation = track ? track->getOwner() : nullptr;
    // A track without keys leaves the pose as it is.
    if (track && track->getKeyCount() > 0) setPose(track->getKey(0).matrix);
}

// ---- Skeleton ----------------------------------------------------------------

Skeleton::~Skeleton() {
    m_bones.clear();
    if (m_animation) m_animation->setOwner(nullptr);
    m_animation.reset();
}

Bone* Skeleton::addBone() {
    m_bones.push_back(std::make_unique<Bone>(this));
    return m_bones.back().get();
}

void Skeleton::linkBones() {
    // Each bone finds its parent through a map of ids (the first bone of an
    // id, as findBoneById gives), and the cycle check asks for the top of the
    // parent's tree in a union-find over the links made so far: a bone is
    // still the top of its own tree when its turn comes, so linking it under
    // a parent whose top is itself would close a loop. Both stay near linear
    // for files with tens of thousands of bones.
    std::unordered_map<int32_t, Bone*> byId;
    byId.reserve(m_bones.size());
    for (auto& b : m_bones) byId.emplace(b->id, b.get());
    std::unordered_map<Bone*, Bone*> top;
    top.reserve(m_bones.size());
    auto topOf = [&top](Bone* bone) {
        Bone* t = bone;
        for (auto it = top.find(t); it != top.end() && it->second != t; it = top.find(t)) t = it->second;
        for (Bone* b = bone; b != t;) {   // path compression
            Bone*& next = top[b];
            Bone* up = next;
            next = t;
            b = up;
        }
        return t;
    };
    int32_t largest = 0;
    for (auto& b : m_bones) {
        Bone* bone = b.get();
        if (bone->parentId == -1) {
            m_rootBone = bone;
        } else if (auto found = byId.find(bone->parentId); found != byId.end()) {
            // A bone naming itself, or a child of its own, would be walked
            // forever; such links are left out.
            Bone* parent = found->second;
            if (topOf(parent) == bone) {
                Log::writeError("Bone '%s' refused as its own ancestor's child.", bone->name.c_str());
            } else {
                bone->parent = parent;
                parent->children.push_back(bone);
                top[bone] = topOf(parent);
            }
        }
        if (bone->id <= kMaxBoneId) largest = std::max(largest, bone->id);
    }
    m_bonesById.assign(static_cast<std::size_t>(largest) + 1, nullptr);
    for (auto& b : m_bones)
        if (b->id >= 0 && b->id <= kMaxBoneId) m_bonesById[static_cast<std::size_t>(b->id)] = b.get();
}

Bone* Skeleton::findBoneByName(const std::string& name) const {
    for (auto& b : m_bones)
        if (b->name == name) return b.get();
    return nullptr;
}

Bone* Skeleton::findBoneById(int32_t id) const {
    for (auto& b : m_bones)
        if (b->id == id) return b.get();
    return nullptr;
}

const Matrix44* Skeleton::getBoneSkinMatrix(int32_t id) const {
    if (id < 0 || static_cast<std::size_t>(id) >= m_bonesById.size()) return nullptr;
    const Bone* bone = m_bonesById[static_cast<std::size_t>(id)];
    return bone ? &bone->skinMatrix : nullptr;
}

void Skeleton::setAnimation(Animation* animation) {
    // The animation this skeleton already holds is set again like any other:
    // its bones go back to the first key of their tracks.
    if (animation && animation->getOwner() && animation->getOwner() != this) {
        Log::writeError("Animation already belongs to a skeleton; it is not shared.");
        return;
    }
    // Held across the switch: a caller's only reference may be the new one.
    RefPtr<Animation> next(animation);
    // Bones still reading tracks of the animation held before keep it alive
    // themselves; it is free to go to another skeleton.
    if (m_animation) m_animation->setOwner(nullptr);
    m_animation = next;
    if (!animation) return;
    animation->setOwner(this);
    // Through a map: an animation of many tracks on a skeleton of many bones.
    std::unordered_map<std::string, Bone*> byName;
    byName.reserve(m_bones.size());
    for (auto& b : m_bones) byName.emplace(b->name, b.get());
    for (AnimationTrack* t : animation->getTracks()) {
        auto found = byName.find(t->getName());
        if (found != byName.end()) found->second->setAnimationTrack(t);
    }
}

bool Skeleton::update(float dt, bool force) {
    if (force || !m_started) {
        m_started = true;
        if (m_rootBone && m_rootBone->applyNextFrame(nullptr)) m_rootBone->updateChildren(dt);
    }
    if (!m_playing) return false;
    m_clock += dt;
    const float step = 1.0f / m_fps;
    if (m_clock >= step) {
        m_clock -= step;
        if (m_rootBone && m_rootBone->applyNextFrame(nullptr)) {
            m_rootBone->updateChildren(dt);
            return true;
        }
        if (!m_rootBone) return true;
        m_playing = false;
        return false;
    }
    return true;
}

void Skeleton::setFrame(int32_t f) {
    if (m_rootBone) m_rootBone->setFrame(f);
}

} // namespace QeltEngine
