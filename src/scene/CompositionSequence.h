#pragma once
#include "scene/CompositionElement.h"

#include <map>
#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

// A timed group of composition elements: one clock of a given duration (once
// or cyclic, at a chosen speed), parent links by name, and drawing clipped to
// its stored bounding box. A sequence is itself an element, so sequences nest.
// Born hidden and inactive. It watches its elements, so one destroyed on its
// own is skipped rather than reached.
class CompositionSequence : public CompositionElement {
public:
    CompositionSequence();
    ~CompositionSequence() override;

    const Rectanglef& updateBoundingBox() override { return m_boundingBox; }
    void update(float dt) override;
    void play() override;
    void stop() override;
    void resume() override;
    void rewind(bool toEnd) override;
    void rewind(float t) override;
    void restartAnimation() override;

    // Refuses (with an error row) an element that is this sequence or holds
    // it, however deep: a sequence cannot contain itself.
    void addElement(CompositionElement* element);
    void registerParentInfo(const std::string& child, const std::string& parent);
    CompositionElement* getElementByName(const std::string& name) const;
    void setDuration(float duration);
    float getDuration() const { return m_duration; }
    void setSpeed(float speed) { m_speed = speed; }
    float getSpeed() const { return m_speed; }
    float getCurrentTime() const { return m_currentTime; }
    void setCyclic(bool cyclic);
    bool isCyclic() const { return m_cyclic; }
    // The live elements, in addElement order: a snapshot, which a walk keeps
    // while the elements' handlers run (one may add elements, reallocating
    // the sequence's own list, or destroy some); each entry is asked again.
    std::vector<WatchedPtr<CompositionElement>> getElements() const;

    static void registerLua(lua_State* L);

protected:
    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    void leaveScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged) override;
    DrawChilds enterDraw(DrawState& state) override;

private:
    bool m_transformSkipped = false;
    void resolveParentInfos();
    void raiseEffectorDurations();
    // `holder` is `wanted` or holds it through nested sequences.
    static bool contains(CompositionElement* holder, const CompositionElement* wanted);

    std::vector<WatchedPtr<CompositionElement>> m_elements;
    std::vector<WatchedPtr<CompositionElement>> m_transformOrder;
    std::map<std::string, std::string> m_parentInfos;
    float m_duration = 0;
    float m_currentTime = 0;
    float m_speed = 1;
    bool m_cyclic = false;
    // Set while the sequence walks its elements: a sequence that lies in one
    // of its own elements' subtrees (attached under it) is reached again by
    // that walk, and walks them only once.
    bool m_walkingElements = false;
};

} // namespace QeltEngine
