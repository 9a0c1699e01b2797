#pragma once
#include "foundation/Notification.h"
#include "scene/SpriteEntity.h"
#include "scene/WatchedPtr.h"

#include <functional>
#include <string>

struct lua_State;

namespace QeltEngine {

class AnimationEffector;
class Effector;

// One picture of a composition: a sprite that owns a key-framed animation
// effector (motion, opacity, life-time window) and is placed relative to the
// top-left corner of its parent element. Elements park under the grave
// entity; the sequence that holds them updates, positions and draws them.
class CompositionElement : public SpriteEntity {
public:
    CompositionElement();
    ~CompositionElement() override;

    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_COMPOSITION_ELEMENT || SpriteEntity::isOfKind(kind);
    }
    void render() override;
    void play() override;
    void rewind(bool toEnd) override;
    virtual void rewind(float t);
    virtual void restartAnimation();

    void setParentElement(CompositionElement* parent) { m_parentElement.reset(parent); }
    CompositionElement* getParentElement() const { return m_parentElement.get(); }
    void setVisibleElement(bool visible) { m_visibleElement = visible; }
    bool isVisibleElement() const { return m_visibleElement; }
    void setFrameSynchronizationActive(bool active) { m_frameSynchronizationActive = active; }
    bool isFrameSynchronizationActive() const { return m_frameSynchronizationActive; }
    // Null once a script destroyed it.
    AnimationEffector* getEffector() const { return m_effector.get(); }
    // A looping child video of the path (an earlier one is destroyed). The
    // video entity lives on the media side, which installs its maker.
    void setVideo(const std::string& path);
    SpriteEntity* getVideo() const { return m_video.get(); }
    void onLifeTimeShown() override;
    // Makes a looping video of a path (null: none).
    using VideoFactory = std::function<SpriteEntity*(const std::string& path)>;
    static void setVideoFactory(const VideoFactory& factory);

    // The factory's body: an image path, a ".webm" video path, or none.
    static CompositionElement* create(const std::string& path);

    static void registerLua(lua_State* L);

protected:
    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    void leaveScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged) override;
    // The element's own visible flag while the transform walk has set it.
    bool m_visibleBeforeTransform = true;
    // The frame that follows the effector's clock through its life-time
    // window (frame synchronisation).
    void synchronizeFrame();

    WatchedPtr<CompositionElement> m_parentElement;
    WatchedPtr<AnimationEffector> m_effector;
    WatchedPtr<SpriteEntity> m_video;
    bool m_frameSynchronizationActive = false;
    bool m_visibleElement = true;
    Connection m_lifeTimeStartLink;
};

} // namespace QeltEngine
