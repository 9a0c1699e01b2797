/*
 * Animates up to kChannelCount keyed channels of the target's rendered view. setKey and
 * setSmoothMode fill each channel's (time, value) keys, and play sorts and trims them before
 * placing the target at the start or the finish. update then moves m_curTime forwards, or
 * backwards when bit 1 of m_mode is set, and steps each channel's currentKey along its keys. It
 * writes each value through apply, which routes it to an applier that uses screen-space setters
 * when bit 1 of m_keysMode is set. At either end, bit 2 of m_mode reverses direction, bit 4
 * restarts, and otherwise the animation stops; an optional lifetime window toggles visibility and
 * fires onLifeTimeStart and onLifeTimeEnd.
 */
#include "scene/AnimationEffector.h"

#include "foundation/FlagScope.h"
#include "foundation/Log.h"
#include "foundation/PassErrors.h"
#include "scene/EntityManager.h"
#include "scene/GraveEntity.h"
#include "scene/RenderedObject.h"
#include "scene/SpriteEntity.h"

#include <algorithm>

namespace QeltEngine {

AnimationEffector::AnimationEffector() = default;

AnimationEffector::~AnimationEffector() = default;

// Callers number channels from 1, while m_channels is indexed from 0; an out-of-range channel is
// logged and the caller then does nothing.
bool AnimationEffector::validChannel(int channel) const {
    if (channel >= 1 && channel <= kChannelCount) return true;
    Log::writeWarning("AnimationEffector: channel %d is outside 1..%d; ignored.", channel, kChannelCount);
    return false;
}

// The appliers and updateLifeTime use only m_targetRendered, so a target that is not a rendered
// object receives no writes.
void AnimationEffector::setViews(Entity* e) {
    m_targetEntity = e;
    m_targetRendered = (e && e->isOfKind(QELT_KIND_RENDERED_OBJECT)) ? static_cast<RenderedObject*>(e) : nullptr;
}

void AnimationEffector::attachTo(Entity* e) {
    if (!e) return;
    // The views follow only an attachment that will happen: an effector
    // already running on an entity stays there, and must keep writing to it.
    EntityManager* m = EntityManager::peekInstance();
    Entity* target = getAttachedTarget();
    // A target that is the manager's grave does not block the new attachment, and without a
    // manager any current target is replaced.
    if (m && target && target != m->getGrave()) return;
    setViews(e);
    Effector::attachTo(e);
}

void AnimationEffector::onAddedTo(Entity* target) { setViews(target); }

// Only the entity the views point at clears them; losing some other pending target leaves them as
// they are.
void AnimationEffector::onPendingTargetLost(Entity* target) {
    if (m_targetEntity == target) setViews(nullptr);
}

// A key at exactly the same time replaces the earlier one. Keys stay in insertion order until
// prepareKeys sorts them, and m_duration only grows: keys at 0 and 2, then setKey(c, 2, 5), leave
// (0, …), (2, 5) and a duration of 2.
void AnimationEffector::setKey(int channel, float time, float value) {
    if (!validChannel(channel)) return;
    auto& keys = m_channels[channel - 1].keys;
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [time](const std::pair<float, float>& k) { return k.first == time; }),
               keys.end());
    keys.emplace_back(time, value);
    m_duration = std::max(m_duration, time);
}

void AnimationEffector::setSmoothMode(int channel, bool smooth) {
    if (!validChannel(channel)) return;
    m_channels[channel - 1].smooth = smooth;
}

void AnimationEffector::setLifeTime(float start, float end) {
    m_hasLifeTime = true;
    m_lifeTimeStart = start;
    m_lifeTimeEnd = end;
    // The window's end extends the duration so the end can be reached; start is not checked
    // against end.
    m_duration = std::max(m_duration, end);
}

// index is the channel number minus one, so index 7 serves channel 8; indexes above 11 are
// ignored.
void AnimationEffector::apply(int index, float value) {
    switch (index) {
    case 0: applyX(value); break;
    case 1: applyY(value); break;
    case 2: applyRotation(value); break;
    case 3: applyOpacity(value); break;
    case 4: applyScale(value); break;
    case 5: applyScaleX(value); break;
    case 6: applyScaleY(value); break;
    case 7: applyChannel8(value); break;
    case 8: applyChannel9(value); break;
    case 9: applyChannel10(value); break;
    case 10: applyChannel11(value); break;
    case 11: applyChannel12(value); break;
    default: break;
    }
}

// Without a rendered view (no target yet, or one that draws nothing) the
// appliers write nowhere.
void AnimationEffector::applyX(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    // In screen mode only x changes, and y is read back from the current screen position.
    if (m_keysMode & 1) o->setScrPosition(Vector2f(v, o->getScrPosition().y));
    else o->setX(v);
}

void AnimationEffector::applyY(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    if (m_keysMode & 1) o->setScrPosition(Vector2f(o->getScrPosition().x, v));
    else o->setY(v);
}

void AnimationEffector::applyRotation(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    if (m_keysMode & 1) o->setScrRotationRad(v);
    else o->setRotationRad(v);
}

void AnimationEffector::applyOpacity(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    if (m_keysMode & 1) o->setScrOpacity(v);
    else o->setOpacity(v);
}

void AnimationEffector::applyScale(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    if (m_keysMode & 1) o->setScrScale(Vector2f(v, v));
    else o->setScale(v);
}

void AnimationEffector::applyScaleX(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    if (m_keysMode & 1) o->setScrScale(Vector2f(v, o->getScrScale().y));
    else o->setScaleX(v);
}

void AnimationEffector::applyScaleY(float v) {
    RenderedObject* o = m_targetRendered;
    if (!o) return;
    if (m_keysMode & 1) o->setScrScale(Vector2f(o->getScrScale().x, v));
    else o->setScaleY(v);
}

// Sorts each channel by time and moves a start before 0 to exactly 0. For keys (-2, 0), (2, 8): b
// = 1 and v0 = 0 + 2 × 8 / 4 = 4, leaving (0, 4), (2, 8). A channel with only negative keys is
// left as sorted.
void AnimationEffector::prepareKeys() {
    for (KeyChannel& ch : m_channels) {
        auto& keys = ch.keys;
        if (keys.empty()) continue;
        std::stable_sort(keys.begin(), keys.end(),
                         [](const std::pair<float, float>& a, const std::pair<float, float>& b) {
                             return a.first < b.first;
                         });
        if (keys.front().first >= 0) continue;
        std::size_t b = 0;
        while (b < keys.size() && keys[b].first < 0) ++b;
        if (b == keys.size()) continue;
        // With a key at 0 already present, the negative keys are simply dropped.
        if (keys[b].first == 0) {
            keys.erase(keys.begin(), keys.begin() + static_cast<long>(b));
            continue;
        }
        double ta = keys[b - 1].first, va = keys[b - 1].second;
        double tb = keys[b].first, vb = keys[b].second;
        float v0 = static_cast<float>(va + (0 - ta) * (vb - va) / (tb - ta));
        keys[b - 1] = std::make_pair(0.0f, v0);
        keys.erase(keys.begin(), keys.begin() + static_cast<long>(b - 1));
    }
}

void AnimationEffector::play() {
    m_playing = true;
    // Keys must be prepared before placing the target, because setToStart and setToFinish apply
    // the first and last keys.
    prepareKeys();
    if (m_mode & 1) setToFinish();
    else setToStart();
    announceStart();
}

void AnimationEffector::setToStart() {
    for (int i = 0; i < kChannelCount; ++i) {
        KeyChannel& ch = m_channels[i];
        // -1 marks "before the first key"; the forward branch of update moves it to 0 once the
        // first key's time is reached.
        ch.currentKey = -1;
        if (!ch.keys.empty()) apply(i, ch.keys.front().second);
    }
    m_curTime = 0;
    updateLifeTime(true);
}

void AnimationEffector::setToFinish() {
    for (int i = 0; i < kChannelCount; ++i) {
        KeyChannel& ch = m_channels[i];
        // keys.size() marks "past the last key"; the backward branch moves it to the last index
        // once the time drops to that key.
        ch.currentKey = static_cast<int>(ch.keys.size());
        if (!ch.keys.empty()) apply(i, ch.keys.back().second);
    }
    m_curTime = m_duration;
    updateLifeTime(true);
}

void AnimationEffector::stopAtEnd(bool forwards) {
    for (int i = 0; i < kChannelCount; ++i) {
        KeyChannel& ch = m_channels[i];
        if (!ch.keys.empty()) apply(i, forwards ? ch.keys.back().second : ch.keys.front().second);
    }
    m_curTime = forwards ? m_duration : 0;
    m_playing = false;
    PassErrors errors;
    errors.run([&] { updateLifeTime(false); });
    errors.run([&] { onFinish.notify(this); });
    // destroy runs before errors.rethrow(), so an error caught from the lifetime update or the
    // finish handlers does not skip it.
    if (m_destroysOnEnd) destroy();
    errors.rethrow();
}

void AnimationEffector::update(float dt) {
    if (!(m_mode & 1)) {
        m_curTime += dt;
        // The update that passes an end only repositions and returns; no channel is interpolated
        // in it.
        if (m_curTime > m_duration) {
            if (m_mode & 2) {
                // Setting bit 1 turns playback backwards while keeping the bounce bit, so the next
                // pass ends at 0.
                m_mode = 3;
                setToFinish();
            } else if (m_mode & 4) {
                setToStart();
                announceStart();
            } else {
                stopAtEnd(true);
            }
            return;
        }
        for (int i = 0; i < kChannelCount; ++i) {
            KeyChannel& ch = m_channels[i];
            const int count = static_cast<int>(ch.keys.size());
            if (ch.currentKey < 0 && count > 0 && ch.keys[0].first <= m_curTime) ch.currentKey = 0;
            const int k = ch.currentKey;
            // A channel on or past its last key, or not yet at its first, writes nothing.
            if (k < 0 || k >= count - 1) continue;
            const auto& a = ch.keys[k];
            const auto& b = ch.keys[k + 1];
            double v = a.second;
            // With a = (1, 0), b = (3, 10) and m_curTime = 2, v = 0 + 1 × 10 / 2 = 5. Without
            // smoothing the value holds at a's value until b is reached.
            if (ch.smooth)
                v += (static_cast<double>(m_curTime) - a.first) * (static_cast<double>(b.second) - a.second) /
                     (static_cast<double>(b.first) - a.first);
            apply(i, static_cast<float>(v));
            // A channel advances at most one key per update, so a large dt crosses one key per
            // frame.
            if (b.first <= m_curTime) {
                ch.currentKey = k + 1;
                apply(i, b.second);
            }
        }
    } else {
        m_curTime -= dt;
        if (m_curTime < 0) {
            if (m_mode & 2) {
                // Clears the direction bit and the loop bit, keeping bounce, so playback runs
                // forwards again.
                m_mode = 2;
                setToStart();
                announceStart();
            } else if (m_mode & 4) {
                setToFinish();
                announceStart();
            } else {
                stopAtEnd(false);
            }
            return;
        }
        for (int i = 0; i < kChannelCount; ++i) {
            KeyChannel& ch = m_channels[i];
            const int count = static_cast<int>(ch.keys.size());
            if (count > 0 && ch.currentKey == count && m_curTime <= ch.keys[count - 1].first)
                ch.currentKey = count - 1;
            const int k = ch.currentKey;
            // At key 0 there is no earlier key to move towards.
            if (k <= 0 || k >= count) continue;
            const auto& a = ch.keys[k];
            const auto& b = ch.keys[k - 1];
            double v = a.second;
            if (ch.smooth)
                v += (static_cast<double>(m_curTime) - a.first) * (static_cast<double>(b.second) - a.second) /
                     (static_cast<double>(b.first) - a.first);
            apply(i, static_cast<float>(v));
            if (m_curTime <= b.first) {
                ch.currentKey = k - 1;
                apply(i, b.second);
            }
        }
    }
    updateLifeTime(false);
}

void AnimationEffector::updateLifeTime(bool force) {
    if (!m_hasLifeTime) return;
    const float t = m_curTime;
    // The window is inclusive at both ends, judged on the current time.
    const bool inside = m_lifeTimeStart <= t && t <= m_lifeTimeEnd;
    if (RenderedObject* o = m_targetRendered) {
        if (inside) {
            // Forced calls from setToStart and setToFinish only set visibility. Otherwise a
            // composition element inside the window, not exactly at its end, is started if idle
            // and told it is shown on every update.
            if (!force && t != m_lifeTimeEnd && o->isOfKind(QELT_KIND_COMPOSITION_ELEMENT)) {
                SpriteEntity* element = static_cast<SpriteEntity*>(o);
                if (!element->isPlaying()) element->play();
                element->onLifeTimeShown();
            }
            // onLifeTimeStart fires only when visibility actually turns on, not on every update
            // inside the window.
            if (!o->isVisible()) {
                o->setVisible(true);
                onLifeTimeStart.notify(this);
            }
        } else if (o->isVisible()) {
            o->setVisible(false);
        }
    }
    // Each subscription hears the end once. A handler that brings the time
    // back to the end (setToFinish, or play going backwards) comes here again
    // before the subscribers are removed: it is not told a second time.
    if (t >= m_lifeTimeEnd) {
        const FlagScope ending(m_endingLifeTime);
        if (ending.entered()) {
            PassErrors errors;
            errors.run([&] { onLifeTimeEnd.notify(this); });
            // Subscriptions are removed even when a handler threw, before the error is passed on.
            onLifeTimeEnd.removeAll();
            errors.rethrow();
        }
    }
}

} // namespace QeltEngine
