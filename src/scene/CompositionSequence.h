#pragma once
#include "scene/CompositionElement.h"

#include <cstddef>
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
    // How many sequences' walks of their elements (updating, placing,
    // drawing, playing, rewinding, restarting) may run one inside another.
    // A sequence nests inside another's walk as its element, or below one of
    // its elements in the tree, and each level takes the machine stack: past
    // this depth a sequence leaves its elements out of its walks and writes
    // one Error row naming it.
    static constexpr int kMaxNesting = 64;
    // How many elements one walk may reach, counting those of the walks it
    // runs inside itself (a nested sequence's, a cyclic sequence's rewind
    // and play). A sequence held by two others is walked once for each, so
    // sequences that share sequences level after level reach their elements
    // once per path: past this many, the walks still under way leave the
    // rest of their elements out until the outermost ends, and one Error row
    // names the sequence whose walk that was.
    static constexpr std::size_t kMaxWalkVisits = 1000000;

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
    // it, however deep: a sequence cannot contain itself. The test costs a
    // step per sequence on the shorter side, so building a chain of any
    // length, from the top or from the bottom, stays linear.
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
    // One walk of the elements, counted against kMaxNesting.
    class ElementWalk;

    bool m_transformSkipped = false;
    void resolveParentInfos();
    void raiseEffectorDurations();
    // `element` is this sequence or holds it through nested sequences.
    bool isHeldBy(CompositionElement* element) const;
    // The one Error row of a sequence nested past kMaxNesting.
    void reportTooDeep();
    // The one Error row of a sequence whose walk reached kMaxWalkVisits.
    void reportTooManyVisits();
    void rewindElements(const ElementWalk& walk, bool toEnd);

    std::vector<WatchedPtr<CompositionElement>> m_elements;
    // The sequences that hold this one as an element (once per addElement),
    // for the test of addElement to search upwards too.
    std::vector<WatchedPtr<CompositionSequence>> m_holders;
    bool m_tooDeepReported = false;
    bool m_tooManyVisitsReported = false;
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
