#include "scene/CompositionSequence.h"

#include "foundation/FlagScope.h"
#include "foundation/HostSettings.h"
#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace QeltEngine {

CompositionSequence::CompositionSequence() {
    setWorldMatrixDirty(true);
    setChanged(true);
    m_visible = false;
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
    if (contains(element, this)) {
        Log::writeError("Can't add %s to the composition sequence %s: the sequence would contain itself.",
                        element->getNamesChain(false).c_str(), getNamesChain(false).c_str());
        return;
    }
    m_elements.emplace_back(element);
}

bool CompositionSequence::contains(CompositionElement* holder, const CompositionElement* wanted) {
    std::vector<CompositionElement*> open{holder};
    std::unordered_set<CompositionElement*> seen{holder};
    while (!open.empty()) {
        CompositionElement* e = open.back();
        open.pop_back();
        if (e == wanted) return true;
        if (CompositionSequence* sequence = dynamic_cast<CompositionSequence*>(e))
            for (const auto& watched : sequence->m_elements)
                if (CompositionElement* inner = watched.get())
                    if (seen.insert(inner).second) open.push_back(inner);
    }
    return false;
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
    for (const auto& info : m_parentInfos) {
        CompositionElement* child = getElementByName(info.first);
        CompositionElement* parent = getElementByName(info.second);
        if (child && parent) child->setParentElement(parent);
        else
            Log::writeError("Invalid parentInfo '%s' -> '%s' at %s", info.first.c_str(), info.second.c_str(),
                            getNamesChain(false).c_str());
    }
    m_parentInfos.clear();

    if (!m_transformOrder.empty()) return;
    std::vector<std::pair<int, WatchedPtr<CompositionElement>>> byDepth;
    const int limit = static_cast<int>(m_elements.size()) + 1;
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        CompositionElement* e = it->get();
        if (!e) continue;
        // A loop of parent links would count for ever: no chain can be longer
        // than the element count, so the count stops there.
        int depth = 0;
        for (CompositionElement* p = e->getParentElement(); p && depth < limit; p = p->getParentElement()) {
            ++depth;
            if (p->getParentElement() == p) break;
        }
        byDepth.emplace_back(depth, WatchedPtr<CompositionElement>(e));
    }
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
    const float s = m_opacity * parentScrOpacity;
    for (auto it = m_transformOrder.rbegin(); it != m_transformOrder.rend(); ++it) {
        CompositionElement* e = it->get();
        if (!e) continue;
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
        const std::vector<WatchedPtr<CompositionElement>> elements = getElements();
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            if (CompositionElement* e = it->get()) e->draw();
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
        const std::vector<WatchedPtr<CompositionElement>> elements = getElements();
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            if (CompositionElement* e = it->get()) e->updateTree(d);
    }
    if (isVisible() && m_currentTime <= m_duration) {
        m_currentTime += d;
        if (m_currentTime > m_duration) {
            if (m_cyclic) {
                for (const auto& watched : getElements())
                    if (CompositionElement* e = watched.get()) e->rewind(false);
                m_currentTime = 0;
                play();
                setActive(true);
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
    CompositionElement::play();
    for (const auto& watched : getElements()) {
        CompositionElement* e = watched.get();
        if (!e) continue;
        if (RenderedObject* mask = getMaskObject()) {
            e->setMaskObject(mask);
            e->setMaskInside(m_maskInside);
        }
        e->play();
    }
    rewind(false);
    if (AnimationEffector* effector = getEffector()) effector->play();
    setVisible(true);
    setActive(true);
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
    for (const auto& watched : getElements())
        if (CompositionElement* e = watched.get()) e->rewind(toEnd);
    m_currentTime = toEnd ? m_duration : 0;
}

void CompositionSequence::rewind(float t) {
    if (AnimationEffector* effector = getEffector()) {
        effector->setCurTime(t);
        effector->update(0);
    }
    update(0);
    for (const auto& watched : getElements())
        if (CompositionElement* e = watched.get()) e->rewind(t);
    m_currentTime = std::min(t, m_duration);
}

void CompositionSequence::restartAnimation() {
    CompositionElement::restartAnimation();
    for (const auto& watched : getElements()) {
        CompositionElement* e = watched.get();
        if (!e) continue;
        if (AnimationEffector* effector = e->getEffector()) effector->play();
        e->rewind(false);
        e->play();
    }
}

} // namespace QeltEngine
