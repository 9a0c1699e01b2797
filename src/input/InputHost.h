#pragma once
#include "foundation/Vector2.h"

namespace QeltEngine {

// What the input dispatcher asks of the application above it: the focus-loss
// pause, whether anything can be drawn, the window's pending mode and
// coordinates, the responding-chain log level and whether the game is
// ending. The application installs it (InputDispatcher::setHost); without
// one the dispatcher never idles, draws nothing, takes window positions as
// world positions, and only a script's os.exit leaving tells it of an exit.
class InputHost {
public:
    virtual ~InputHost() = default;

    // Counts the focus-loss pause down by `dt`; true while the game idles.
    virtual bool pausedPassIsIdle(float dt) = 0;
    virtual bool hasRenderSystem() = 0;
    // Applies a requested fullscreen or widescreen change (end of an update).
    virtual void applyPendingWindowMode() = 0;
    virtual Vector2f windowToWorld(const Vector2f& windowPosition) = 0;
    virtual int getRespondingChainLogLevel() = 0;
    // The game is ending (a script or the player asked the exit).
    virtual bool isExitRequested() = 0;
};

} // namespace QeltEngine
