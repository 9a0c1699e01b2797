#pragma once
#include "scene/Effector.h"

#include <utility>
#include <vector>

struct lua_State;

namespace QeltEngine {

class Entity;
class RenderedObject;

// Key-frame animation of a rendered object: twelve channels of (time, value)
// keys (1 x, 2 y, 3 rotation in radians, 4 opacity, 5 uniform scale,
// 6 scale x, 7 scale y; 8 to 12 serve 3D effectors), run forwards or
// backwards, once, looped or ping-pong, with an optional life-time window.
class AnimationEffector : public Effector {
public:
    static constexpr int kChannelCount = 12;

    struct KeyChannel {
        std::vector<std::pair<float, float>> keys;
        int currentKey = -1;
        bool smooth = true;
    };

    AnimationEffector();
    ~AnimationEffector() override;

    void attachTo(Entity* e) override;
    void update(float dt) override;
    void onAddedTo(Entity* target) override;
    void onPendingTargetLost(Entity* target) override;

    void setKey(int channel, float time, float value);
    void setSmoothMode(int channel, bool smooth);
    // Sorts each channel's keys by time and trims keys before time 0 (play and
    // an element's rewind run it, so keys a script set out of order are usable).
    void prepareKeys();
    void setMode(int mode) { m_mode = mode; }
    int getMode() const { return m_mode; }
    void setKeysMode(int mode) { m_keysMode = mode; }
    void setLifeTime(float start, float end);
    float getLifeTimeStart() const { return m_lifeTimeStart; }
    float getLifeTimeEnd() const { return m_lifeTimeEnd; }
    void setCurTime(float t) { m_curTime = t; }
    float getCurTime() const { return m_curTime; }
    float getDuration() const { return m_duration; }
    void setDestroysOnEnd(bool destroys) { m_destroysOnEnd = destroys; }
    void play();
    void setToStart();
    void setToFinish();
    const KeyChannel& getChannel(int channel) const { return m_channels[channel - 1]; }

    Entity* getTargetEntity() const { return m_targetEntity; }
    RenderedObject* getTargetRendered() const { return m_targetRendered; }

    static void registerLua(lua_State* L);

    Notification<void(Effector*)> onLifeTimeStart{"onLifeTimeStart"};
    Notification<void(Effector*)> onLifeTimeEnd{"onLifeTimeEnd"};

protected:
    // One applier per channel; a 3D effector overrides all twelve.
    virtual void applyX(float v);
    virtual void applyY(float v);
    virtual void applyRotation(float v);
    virtual void applyOpacity(float v);
    virtual void applyScale(float v);
    virtual void applyScaleX(float v);
    virtual void applyScaleY(float v);
    virtual void applyChannel8(float v) { (void)v; }
    virtual void applyChannel9(float v) { (void)v; }
    virtual void applyChannel10(float v) { (void)v; }
    virtual void applyChannel11(float v) { (void)v; }
    virtual void applyChannel12(float v) { (void)v; }

private:
    void apply(int index, float value);
    void setViews(Entity* e);
    void updateLifeTime(bool force);
    void stopAtEnd(bool forwards);
    bool validChannel(int channel) const;

    KeyChannel m_channels[kChannelCount];
    Entity* m_targetEntity = nullptr;
    RenderedObject* m_targetRendered = nullptr;
    float m_duration = 0;
    float m_curTime = 0;
    bool m_hasLifeTime = false;
    float m_lifeTimeStart = 0;
    float m_lifeTimeEnd = 0;
    int m_mode = 0;
    int m_keysMode = 0;
    bool m_destroysOnEnd = false;
    bool m_endingLifeTime = false;
};

} // namespace QeltEngine
