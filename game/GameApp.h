#pragma once
#include "app/QeltApplication.h"

struct lua_State;

// The game's application: the engine's application with this game's start-up
// hook. It adds no data of its own.
class GameApp : public QeltEngine::QeltApplication {
public:
    explicit GameApp(const QeltEngine::QeltApplicationDescriptor& descriptor);
    ~GameApp() override;

    // Loads the game's first script, registers the named cursors, hands over
    // to the script function initGame and puts the localised title on the
    // window.
    void initGame() override;

    // The game layer's global Lua functions (copyToClipboard, the build
    // flags, CreateCredits).
    static void registerBuildFlags(lua_State* L);

private:
    // The named system cursors of the game on the mouse cursor entity.
    static void registerNamedCursors();
};
