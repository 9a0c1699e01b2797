#pragma once
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"

#include <string>

namespace QeltEngine {

class SpriteEntity;
class TextEntity;

// The small panel in the bottom-right corner of the visible world: frame
// rate, the process's memory and what the mouse is over. One per process, in
// the entity manager's top layer; the application shows and hides it.
class DebugInfoEntity : public RenderedObject {
public:
    // Creates the overlay on first use (again if a script destroyed it).
    static DebugInfoEntity* getInstance();
    // The overlay if it exists, without creating it.
    static DebugInfoEntity* peekInstance();

    void update(float dt) override;
    ~DebugInfoEntity() override;

    // The text of one update (without the final line feed).
    std::string buildText();
    // The largest working set seen so far, in MiB.
    static int getMaxWorkingSetMiB();

    TextEntity* getText() const { return m_text.get(); }
    SpriteEntity* getBackground() const { return m_background.get(); }

protected:
    DebugInfoEntity();

private:
    // Children, but a script can still destroy them.
    WatchedPtr<TextEntity> m_text;
    WatchedPtr<SpriteEntity> m_background;
};

} // namespace QeltEngine
