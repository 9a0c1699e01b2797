/*
 * Implements the composition element. Construction pairs the sprite with its own animation
 * effector and parks it under the grave entity. create chooses an image texture, a webm video
 * through the installed factory, or nothing. During the transform walk the element is offset by
 * its parent element's hot spot and forced visible. Before drawing, frame synchronisation maps the
 * effector's clock onto a sprite frame. Rewinding sorts the keys and moves both the effector and
 * the frame position to the start or the end.
 */
#include "scene/CompositionElement.h"

#include "foundation/FileSystem.h"
#include "foundation/Log.h"
#include "render/Surface.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"
#include "scene/GraveEntity.h"

#include <cmath>

namespace QeltEngine {

CompositionElement::CompositionElement() {
    // The effector is held through a watched pointer, so the getter turns null once a script
    // destroys it.
    AnimationEffector* effector = new AnimationEffector();
    m_effector.reset(effector);
    // Attaching makes this element the effector's pending target. The destructor checks that state
    // to decide whether it must free the effector itself.
    effector->attachTo(this);
    // Without an entity manager the element stays unattached.
    if (EntityManager* manager = EntityManager::getInstance()) manager->attachEntity(this, manager->getGrave());
    setFramesCount(1);
}

CompositionElement::~CompositionElement() {
    // The connection's lambda captures this, so it is cut first to keep a later life-time start
    // from reaching a destroyed element.
    m_lifeTimeStartLink.remove();
    // An element destroyed in the frame it was made (a failed composition
    // builder's, say) never took its effector over: nobody else frees it.
    if (AnimationEffector* effector = m_effector.get()) {
        // The manager is consulted only while it still exists. If the effector is still pending on
        // this element, nothing else owns it.
        EntityManager* manager = EntityManager::isDestroyed() ? nullptr : EntityManager::peekInstance();
        if (manager && manager->getPendingTarget(effector) == this) delete effector;
    }
}

CompositionElement* CompositionElement::create(const std::string& path) {
    CompositionElement* element = new CompositionElement();
    // An empty path leaves the element without a texture, so render draws nothing.
    if (path.empty()) {
        element->setTexture(static_cast<Texture*>(nullptr));
    } else if (ExtractFileExtention(path) == "webm") {
        element->setVideo(path);
    } else {
        RefPtr<Texture> texture = ResourceManager::getInstance()->getTexture(path, false);
        element->setTexture(texture.get());
    }
    return element;
}

namespace {
// A function-local static exists from first use, so the factory can be installed before any
// element is made.
CompositionElement::VideoFactory& videoFactory() {
    static CompositionElement::VideoFactory factory;
    return factory;
}
} // namespace

void CompositionElement::setVideoFactory(const VideoFactory& factory) { videoFactory() = factory; }

void CompositionElement::setVideo(const std::string& path) {
    // The old video is dropped before the new one is tried, so a failed call leaves the element
    // with no video at all.
    if (SpriteEntity* old = m_video.get())
        if (!old->isDestroyRequested()) old->destroy();
    m_video.reset();
    SpriteEntity* video = videoFactory() ? videoFactory()(path) : nullptr;
    // This covers both no factory being installed and a factory that returned null.
    if (!video) {
        Log::writeError("Video '%s' can't be played: this build has no video entity.", path.c_str());
        return;
    }
    m_video.reset(video);
    EntityManager::attach(video, this);
    video->play();
}

void CompositionElement::onLifeTimeShown() {
    SpriteEntity* video = m_video.get();
    // When the life-time window shows the element again, a stopped video is restarted.
    if (video && !video->isPlaying()) video->play();
}

bool CompositionElement::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                              bool parentChanged, ChildTransform& child) {
    // An element is positioned whether or not its own visible flag is set;
    // the sequence decides what is shown. The flag comes back on leaving.
    m_visibleBeforeTransform = m_visible;
    storeVisible(true);
    // Without a parent world matrix the base class places the element.
    if (!parentWorld) return RenderedObject::enterScreenTransform(parentWorld, parentScrOpacity, parentChanged, child);
    Matrix44 m;
    // The parent's hot spot is subtracted before the parent world is applied. A hot spot of (16,
    // 8) shifts the element by (-16, -8) in the parent's space.
    if (CompositionElement* parent = m_parentElement.get()) {
        const Vector2f& h = parent->getHotSpot();
        m.translate(-h.x, -h.y);
    }
    m *= *parentWorld;
    // Opacity multiplies down the tree: 0.5 under a parent at 0.8 gives 0.4.
    m_scrOpacity = m_opacity * parentScrOpacity;
    // The world matrix is rebuilt on every walk and children are told it changed, whatever
    // parentChanged says.
    m_worldDirty = true;
    updateWorldMatrix(&m);
    child.world = &m_worldMatrix;
    child.opacity = m_scrOpacity;
    child.changed = true;
    return true;
}

void CompositionElement::leaveScreenTransform(const Matrix44* parentWorld, float parentScrOpacity,
                                              bool parentChanged) {
    RenderedObject::leaveScreenTransform(parentWorld, parentScrOpacity, parentChanged);
    // This restores the flag saved on entry, undoing the forced visibility.
    storeVisible(m_visibleBeforeTransform);
}

void CompositionElement::synchronizeFrame() {
    AnimationEffector* effector = m_effector.get();
    // Mode bit 4 turns synchronisation off, and bit 1 reverses the frame order.
    if (!effector || !isVisible() || !getTexture() || !m_frameSynchronizationActive || (m_mode & 4)) return;
    const int n = m_framesCount;
    const float t = effector->getCurTime();
    const float s = effector->getLifeTimeStart();
    const float e = effector->getLifeTimeEnd();
    const bool backwards = (m_mode & 1) != 0;
    const int first = backwards ? n - 1 : 0;
    const int last = backwards ? 0 : n - 1;
    int frame;
    // Before the window the first frame is shown and after it the last. Inside, the fraction of
    // the window is scaled by n, truncated and clamped. For example, with s 0, e 2, t 0.5 and n 4,
    // f is 0.25 and the frame is 1. Played backwards, f becomes 0.75 and the frame is 3.
    if (s >= t) {
        frame = first;
    } else if (e <= t) {
        frame = last;
    } else {
        float f = (t - s) / (e - s);
        if (backwards) f = 1 - f;
        frame = static_cast<int>(std::max(0.0, std::min(static_cast<double>(n) - 1, std::trunc(static_cast<double>(n) * f))));
    }
    m_framePosition = static_cast<float>(frame);
    // The shown frame is reset to -1 so the new position is taken up.
    m_shownFrame = -1;
}

void CompositionElement::render() {
    synchronizeFrame();
    // The frame is synchronised even when the element is not drawn.
    if (getTexture() && m_visibleElement) SpriteEntity::render();
}

void CompositionElement::play() {
    SpriteEntity::play();
    m_lifeTimeStartLink.remove();
    // The link is removed again in restartAnimation, so only the first life-time start after play
    // restarts the animation.
    if (AnimationEffector* effector = m_effector.get())
        m_lifeTimeStartLink = effector->onLifeTimeStart.connect([this](Effector*) { restartAnimation(); });
}

void CompositionElement::restartAnimation() {
    // A backwards animation restarts from the last frame of its cycle.
    m_framePosition = (m_mode & 1) ? static_cast<float>(m_cycleLength - 1) : 0.0f;
    m_shownFrame = -1;
    m_lifeTimeStartLink.remove();
}

void CompositionElement::rewind(bool toEnd) {
    AnimationEffector* effector = m_effector.get();
    if (effector) {
        // Sorted first, so the start or end values applied below are the
        // earliest or latest keys even when a script set them out of order.
        effector->prepareKeys();
        if (toEnd) effector->setToFinish();
        else effector->setToStart();
    }
    if (getTexture()) {
        m_shownFrame = -1;
        const bool backwards = (m_mode & 1) != 0;
        // Going forwards to the end, or backwards to the start, lands on the last frame; the other
        // two cases land on frame 0.
        m_framePosition = (toEnd != backwards) ? static_cast<float>(m_framesCount - 1) : 0.0f;
    }
    if (effector) effector->resume();
}

void CompositionElement::rewind(float t) {
    if (AnimationEffector* effector = m_effector.get()) {
        // Setting the time and then updating by zero applies the key values at t without advancing
        // the clock.
        effector->setCurTime(t);
        effector->update(0);
    }
    update(0);
}

} // namespace QeltEngine
