#include "GameApp.h"
#include "GameIcon.h"

#include "app/IPlatform.h"
#include "app/IWindow.h"
#include "platform/sdl/WindowPC.h"
#include "scene/DebugInfoEntity.h"
#include "script/ScriptManager.h"
#include "script/StringManager.h"

#include <luabind/luabind.hpp>

using namespace QeltEngine;

namespace {
// The game's only icon; a window made again later gets it too.
const int kGameIconResource = 113;
} // namespace

GameApp::GameApp(const QeltApplicationDescriptor& descriptor) : QeltApplication(descriptor) {}

GameApp::~GameApp() = default;

void GameApp::initGame() {
    if (sdl::WindowPC* window = static_cast<sdl::WindowPC*>(getPlatform()->getWindow())) {
        const int iconSize = 32;
        std::vector<unsigned char> icon = makeGameIcon(iconSize);
        window->setIcon(kGameIconResource, icon.data(), iconSize, iconSize);
    }

    ScriptManager* scripts = ScriptManager::getInstance();
    lua_State* L = scripts->getLuaState();
    registerBuildFlags(L);
    luabind::globals(L)["STRINGS_FILE_PATH"] = "Data/Text/Strings.txt";
    scripts->doFile("Data/Scripts/Init.lua");

    // The named cursors ("CursorActive" on the system hand, "CursorGlass",
    // "CursorEmpty", "CursorDown", "CursorLeft", "CursorLeftDown",
    // "CursorLeftUp", "CursorRight", "CursorRightDown", "CursorRightUp",
    // "CursorUp", "CursorMoney" from the game's cursor images) are registered
    // here with getCursorEntity()->registerSystemCursor once the cursor
    // entity lands.

    // A missing function or an error inside it leaves here as luabind::error
    // after the script manager reported it; the program entry ends the run.
    luabind::call_function<void>(luabind::globals(L)["initGame"]);

    // The debug console (hide, opacity 0, setActive(false)) is hidden here
    // once it lands.
    DebugInfoEntity* overlay = DebugInfoEntity::getInstance();
    overlay->hide();
    overlay->setOpacity(0.0f);

    const char* titleKey = isCollectorsEdition() ? "TITLE_CE" : "TITLE_SE";
    StringManager* strings = StringManager::getInstance();
    if (strings->hasString(titleKey)) {
        if (IWindow* window = getPlatform()->getWindow()) window->setTitle(strings->getString(titleKey));
    }
}
