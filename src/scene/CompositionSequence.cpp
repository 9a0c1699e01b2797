#include "scene/CompositionSequence.h"

#include "foundation/FlagScope.h"
#include "foundation/HostSettings.h"
#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "render/RenderSystem.h"
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace QeltEngine {

namespace {
// The walks of elements under way on this thread, one inside another: how
// deep they nest, and how many elements they have reached since the
// outermost began.
struct ElementWalks {
    int depth = 0;
    std::size_t visits = 0;
    bool exhausted = false;
    // The sequence whose walk is the outermost: its method is running, and
    // no handler frees an entity, so it lives as long as the walk.
    CompositionSequence* outermost = nullptr;
};
thread_local ElementWalks t_walks;

// How many parent-element links lead up from an element: none without a
// parent element, one to a parent that moves with itself, and otherwise
// one more than its parent's, counted no further than `limit`, which is
// also the depth of an element whose links run in a ring. Each element's
// depth is worked out once and kept, so the elements of a chain cost a
// step each rather than a climb each.
class ParentDepths {
public:
    explicit ParentDepths(int limit) : m_limit(limit) {}

    int of(const CompositionElement* element) {
        m_path.clear();
        int depth = 0;
        const CompositionElement* e = element;
        for (;;) {
            const auto known = m_depths.find(e);
            if (known != m_depths.end()) {
                // Met again on this climb: the links run in a ring.
                depth = known->second == kClimbing ? m_limit : known->second;
                break;
            }
            const CompositionElement* parent = e->getParentElement();
            if (!parent || parent->getParentElement() == parent) {
                depth = parent ? 1 : 0;
                m_depths.emplace(e, depth);
                break;
            }
            m_depths.emplace(e, kClimbing);
            m_path.push_back(e);
            e = parent;
        }
        // Back down the climb, each one link deeper than its parent (the
        // elements in or above a ring, too, at the limit).
        for (auto it = m_path.rbegin(); it != m_path.rend(); ++it) {
            depth = std::min(depth + 1, m_limit);
            m_depths[*it] = depth;
        }
        return depth;
    }

private:
    static constexpr int kClimbing = -1;
    const int m_limit;
    std::unordered_map<const CompositionElement*, int> m_depths;
    std::vector<const CompositionElement*> m_path;
};
} // namespace

// While it lives, one level of nested element walks; past kMaxNesting it is
// not entered, and the sequence leaves its elements out. A limit rather than
// walks with stacks of their own, as the entity walks have: a sequence's
// walks run inside the entity walks (its update, its draw, the end of its
// placing) and inside one another (a rewind updates, a cyclic update plays),
// between steps of its own clock and its handlers, so turning them inside
// out would reorder what ordinary compositions do. Real compositions nest a
// few levels; a level costs a few hundred bytes of stack (a few kilobytes
// in the sanitizer build).
//
// The outermost walk and all those inside it share one budget of
// kMaxWalkVisits elements. A sequence held by two others is walked once for
// each, and so is everything it holds: sequences that share sequences level
// after level reach their elements once per path, twice as often with each
// level. Each holder's walk is what the composition means (an element held
// twice moves on twice and is drawn twice), so the walks stay as they are
// until the budget runs out; then every walk still under way leaves the rest
// of its elements out.
class CompositionSequence::ElementWalk {
public:
    explicit ElementWalk(CompositionSequence& sequence)
        : m_outermost(t_walks.depth == 0), m_entered(t_walks.depth < kMaxNesting) {
        if (m_outermost) {
            t_walks.visits = 0;
            t_walks.exhausted = false;
            t_walks.outermost = &sequence;
        }
        if (m_entered) ++t_walks.depth;
        else sequence.reportTooDeep();
    }
    ~ElementWalk() {
        if (m_entered) --t_walks.depth;
        if (m_outermost) t_walks.outermost = nullptr;
    }
    ElementWalk(const ElementWalk&) = delete;
    ElementWalk& operator=(const ElementWalk&) = delete;

    bool entered() const { return m_entered && !t_walks.exhausted; }
    // Counts one element reached; false once the budget is spent, and then
    // the caller leaves this element and the rest out.
    bool visit() const {
        if (t_walks.exhausted) return false;
        if (t_walks.visits == kMaxWalkVisits) {
            t_walks.exhausted = true;
            if (t_walks.outermost) t_walks.outermost->reportTooManyVisits();
            return false;
        }
        ++t_walks.visits;
        return true;
    }

private:
    bool m_outermost;
    bool m_entered;
};

CompositionSequence::CompositionSequence() {
    setWorldMatrixDirty(true);
    setChanged(true);
    storeVisible(false);
    Entity::setActive(false);
}

CompositionSequence::~CompositionSequence() {
    // The elements die with the sequence. Ones already gone (destroyed on
    // their own, or deleted first by the grave at exit) are skipped.
    if (!EntityManager::isDestroyed() && EntityManager::peekInstance()) {
        for (const auto& watched : m_elements)
            if (CompositionElement* e = watched.get())
                if (!e->isDestroyRequested()) e->destroy();
    }
}

void CompositionSequence::addElement(CompositionElement* element) {
    if (!element) return;
    // A sequence inside itself, directly or through sequences it holds,
    // would be updated, drawn and played without end.
    if (isHeldBy(element)) {
        Log::writeError("Can't add %s to the composition sequence %s: the sequence would contain itself.",
                        element->getNamesChain(false).c_str(), getNamesChain(false).c_str());
        return;
    }
    m_elements.emplace_back(element);
    if (CompositionSequence* sequence = dynamic_cast<CompositionSequence*>(element))
        sequence->m_holders.emplace_back(this);
}

bool CompositionSequence::isHeldBy(CompositionElement* element) const {
    if (element == this) return true;
    // Only a sequence holds anything.
    CompositionSequence* top = dynamic_cast<CompositionSequence*>(element);
    if (!top) return false;
    // Searched from both ends in turn, down from the element through what
    // the sequences hold and up from this sequence through what holds them;
    // either search alone answers, so the first to run out of sequences
    // ends the test. A chain built from the top has nothing below its new
    // element, one built from the bottom nothing above its new holder.
    std::vector<const CompositionSequence*> down{top}, up{this};
    std::unordered_set<const CompositionSequence*> seenDown{top}, seenUp{this};
    bool downwards = false;
    while (!down.empty() && !up.empty()) {
        if (downwards) {
            const CompositionSequence* s = down.back();
            down.pop_back();
            for (const auto& watched : s->m_elements) {
                const CompositionSequence* inner = dynamic_cast<const CompositionSequence*>(watched.get());
                if (inner == this) return true;
                if (inner && seenDown.insert(inner).second) down.push_back(inner);
            }
        } else {
            const CompositionSequence* s = up.back();
            up.pop_back();
            for (const auto& watched : s->m_holders) {
                const CompositionSequence* holder = watched.get();
                if (holder == top) return true;
                if (holder && seenUp.insert(holder).second) up.push_back(holder);
            }
        }
        downwards = !downwards;
    }
    return false;
}

void CompositionSequence::reportTooManyVisits() {
    if (m_tooManyVisitsReported) return;
    m_tooManyVisitsReported = true;
    Log::writeError("Composition sequences reach their elements too often (%zu in one walk): the rest of the walk of %s "
                    "is left out.",
                    kMaxWalkVisits, getNamesChain(false).c_str());
}

void CompositionSequence::reportTooDeep() {
    if (m_tooDeepReported) return;
    m_tooDeepReported = true;
    Log::writeError("Composition sequences nest too deeply (%d levels): the elements of %s are left out.",
                    kMaxNesting, getNamesChain(false).c_str());
}

std::vector<WatchedPtr<CompositionElement>> CompositionSequence::getElements() const {
    std::vector<WatchedPtr<CompositionElement>> result;
    result.reserve(m_elements.size());
    for (const auto& watched : m_elements)
        if (watched.get()) result.push_back(watched);
    return result;
}

void CompositionSequence::registerParentInfo(const std::string& child, const std::string& parent) {
    if (child.empty() || parent.empty() || child == parent) return;
    m_parentInfos[child] = parent;
}

CompositionElement* CompositionSequence::getElementByName(const std::string& name) const {
    for (const auto& watched : m_elements)
        if (CompositionElement* e = watched.get())
            if (e->getName() == name) return e;
    return nullptr;
}

void CompositionSequence::setDuration(float duration) {
    m_duration = duration;
    setVisible(duration > 0);
}

void CompositionSequence::setCyclic(bool cyclic) {
    m_cyclic = cyclic;
    m_mode = 4;
    m_cycleLength = m_framesCount;
}

void CompositionSequence::resolveParentInfos() {
    if (!m_parentInfos.empty()) {
        // Each name looked up once: the first element of each name, as
        // getElementByName finds it. Nothing below renames an element.
        std::unordered_map<std::string_view, CompositionElement*> byName;
        byName.reserve(m_elements.size());
        for (const auto& watched : m_elements)
            if (CompositionElement* e = watched.get()) byName.emplace(e->getName(), e);
        auto find = [&byName](const std::string& name) -> CompositionElement* {
            const auto it = byName.find(name);
            return it == byName.end() ? nullptr : it->second;
        };
        for (const auto& info : m_parentInfos) {
            CompositionElement* child = find(info.first);
            CompositionElement* parent = find(info.second);
            if (child && parent) child->setParentElement(parent);
            else
                Log::writeError("Invalid parentInfo '%s' -> '%s' at %s", info.first.c_str(), info.second.c_str(),
                                getNamesChain(false).c_str());
        }
        m_parentInfos.clear();
    }

    if (!m_transformOrder.empty()) return;
    // Parents first: deepest first here, walked from the end.
    std::vector<std::pair<int, WatchedPtr<CompositionElement>>> byDepth;
    byDepth.reserve(m_elements.size());
    const int limit = static_cast<int>(m_elements.size()) + 1;
    ParentDepths depths(limit);
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it)
        if (CompositionElement* e = it->get()) byDepth.emplace_back(depths.of(e), WatchedPtr<CompositionElement>(e));
    std::sort(byDepth.begin(), byDepth.end(),
              [](const std::pair<int, WatchedPtr<CompositionElement>>& a,
                 const std::pair<int, WatchedPtr<CompositionElement>>& b) { return a.first > b.first; });
    for (const auto& entry : byDepth) m_transformOrder.push_back(entry.second);
}

bool CompositionSequence::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                               bool parentChanged, ChildTransform& child) {
    m_transformSkipped = !isVisible();
    if (m_transformSkipped) return false;
    return CompositionElement::enterScreenTransform(parentWorld, parentScrOpacity, parentChanged, child);
}

void CompositionSequence::leaveScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                               bool parentChanged) {
    if (m_transformSkipped) return;
    CompositionElement::leaveScreenTransform(parentWorld, parentScrOpacity, parentChanged);
    const FlagScope walking(m_walkingElements);
    if (!walking.entered()) return;
    // The elements, after the sequence's own children: each under its
    // parent element's world matrix.
    resolveParentInfos();
    const ElementWalk walk(*this);
    if (!walk.entered()) return;
    const float s = m_opacity * parentScrOpacity;
    for (auto it = m_transformOrder.rbegin(); it != m_transformOrder.rend(); ++it) {
        CompositionElement* e = it->get();
        if (!e) continue;
        if (!walk.visit()) break;
        CompositionElement* parent = e->getParentElement();
        if (parent == this) e->updateScreenTransform(&m_worldMatrix, s, parentChanged);
        else if (parent) e->updateScreenTransform(&parent->getWorldMatrix(), s, true);
    }
}

DrawChilds CompositionSequence::enterDraw(DrawState& state) {
    if (!isVisible() || !m_visibleElement) return DrawChilds::None;
    const Rectanglef& box = updateBoundingBox();
    const float w = box.getWidth(), h = box.getHeight();
    RenderSystem* rs = getRenderSystem();
    const bool clip = rs && w != 0 && h != 0;
    Vector2f a, b;
    if (clip) {
        const Vector2f scale = m_worldMatrix.getScale();
        const float tx = m_worldMatrix.m[12], ty = m_worldMatrix.m[13];
        a = Vector2f(-m_hotSpot.x * scale.x + tx, -m_hotSpot.y * scale.y + ty);
        b = Vector2f((w - m_hotSpot.x) * scale.x + tx, (h - m_hotSpot.y) * scale.y + ty);
        rs->enableScissorBox(a, b);
    }
    // An element's draw may fire its onChangeVisibility, whose handler may
    // add elements to this sequence: the walk keeps a snapshot.
    if (const FlagScope walking(m_walkingElements); walking.entered()) {
        if (const ElementWalk walk(*this); walk.entered()) {
            const std::vector<WatchedPtr<CompositionElement>> elements = getElements();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
                CompositionElement* e = it->get();
                if (!e) continue;
                if (!walk.visit()) break;
                e->draw();
            }
        }
    }
    if (clip) {
        rs->disableScissorBox();
        HostSettings* host = HostSettings::get();
        if (host && host->isDebugBorderActive()) {
            rs->setColor(Colorf(1, 1, 0, 1));
            rs->drawRect(a, b);
        }
    }
    return RenderedObject::enterDraw(state);
}

void CompositionSequence::update(float dt) {
    const float d = dt * m_speed;
    SpriteEntity::update(d);
    // Copied first: an element's handlers may add elements meanwhile.
    if (const FlagScope walking(m_walkingElements); walking.entered()) {
        if (const ElementWalk walk(*this); walk.entered()) {
            const std::vector<WatchedPtr<CompositionElement>> elements = getElements();
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
                CompositionElement* e = it->get();
                if (!e) continue;
                if (!walk.visit()) break;
                e->updateTree(d);
            }
        }
    }
    if (isVisible() && m_currentTime <= m_duration) {
        m_currentTime += d;
        if (m_currentTime > m_duration) {
            if (m_cyclic) {
                if (const ElementWalk walk(*this); walk.entered())
                    rewindElements(walk, false);
                m_currentTime = 0;
                PassErrors errors;
                errors.run([&] { play(); });
                errors.run([&] { setActive(true); });
                errors.rethrow();
            } else {
                onFinish.notify(this);
            }
        }
    }
}

void CompositionSequence::raiseEffectorDurations() {
    // An effector's duration only grows with its keys; a key on channel 8,
    // which a 2D effector does not apply, raises it without changing what
    // it animates.
    auto raise = [this](AnimationEffector* effector) {
        if (effector && effector->getDuration() < m_duration) effector->setKey(8, m_duration, 0);
    };
    for (const auto& watched : m_elements)
        if (CompositionElement* e = watched.get()) raise(e->getEffector());
    raise(getEffector());
}

void CompositionSequence::play() {
    resolveParentInfos();
    raiseEffectorDurations();
    // Every element starts, and the sequence shows, also past a start
    // handler that fails.
    PassErrors errors;
    errors.run([&] { CompositionElement::play(); });
    if (const ElementWalk walk(*this); walk.entered()) {
        for (const auto& watched : getElements()) {
            CompositionElement* e = watched.get();
            if (!e) continue;
            if (!walk.visit()) break;
            if (RenderedObject* mask = getMaskObject()) {
                e->setMaskObject(mask);
                e->setMaskInside(m_maskInside);
            }
            errors.run([e] { e->play(); });
        }
    }
    rewind(false);
    if (AnimationEffector* effector = getEffector()) errors.run([effector] { effector->play(); });
    setVisible(true);
    errors.run([&] { setActive(true); });
    errors.rethrow();
}

void CompositionSequence::stop() {
    m_playing = false;
    setActive(false);
}

void CompositionSequence::resume() {
    m_playing = true;
    resolveParentInfos();
    raiseEffectorDurations();
    setVisible(true);
    setActive(true);
}

void CompositionSequence::rewind(bool toEnd) {
    CompositionElement::rewind(toEnd);
    if (const ElementWalk walk(*this); walk.entered()) rewindElements(walk, toEnd);
    m_currentTime = toEnd ? m_duration : 0;
}

void CompositionSequence::rewindElements(const ElementWalk& walk, bool toEnd) {
    for (const auto& watched : getElements()) {
        CompositionElement* e = watched.get();
        if (!e) continue;
        if (!walk.visit()) break;
        e->rewind(toEnd);
    }
}

void CompositionSequence::rewind(float t) {
    if (AnimationEffector* effector = getEffector()) {
        effector->setCurTime(t);
        effector->update(0);
    }
    update(0);
    if (const ElementWalk walk(*this); walk.entered()) {
        for (const auto& watched : getElements()) {
            CompositionElement* e = watched.get();
            if (!e) continue;
            if (!walk.visit()) break;
            e->rewind(t);
        }
    }
    m_currentTime = std::min(t, m_duration);
}

void CompositionSequence::restartAnimation() {
    CompositionElement::restartAnimation();
    const ElementWalk walk(*this);
    if (!walk.entered()) return;
    for (const auto& watched : getElements()) {
        CompositionElement* e = watched.get();
        if (!e) continue;
        if (!walk.visit()) break;
        if (AnimationEffector* effector = e->getEffector()) effector->play();
        e->rewind(false);
        e->play();
    }
}

} // namespace QeltEngine
