#include "GameApp.h"
#include "GameIcon.h"

#include "app/IPlatform.h"
#include "app/IWindow.h"
#include "app/sdl/WindowPC.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "platform/window/Cursors.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "scene/DebugInfoEntity.h"
#include "script/ScriptManager.h"
#include "script/ScriptProtected.h"
#include "script/StringManager.h"
#include "ui/Console.h"
#include "ui/MouseCursorEntity.h"

#include <luabind/luabind.hpp>

#include <cstring>
#include <vector>

using namespace QeltEngine;

namespace {
// The game's first script, which defines initGame.
const char* const kInitScript = "Data/Scripts/Init.lua";

// The game's only icon; a window made again later gets it too.
const int kGameIconResource = 113;

// The game's named system cursors, in registration order: the system hand,
// then the game's own pictures in Data/Cursors/ (drawn by
// tools/make_cursor_images.py) with their hot spots.
struct NamedCursor {
    const char* name;
    bool systemHand;
    int hotX, hotY;
};
const NamedCursor kNamedCursors[] = {
    {"CursorActive", true, 0, 0},      {"CursorGlass", false, 12, 12},
    {"CursorEmpty", false, 0, 0},      {"CursorDown", false, 15, 28},
    {"CursorLeft", false, 2, 15},      {"CursorLeftDown", false, 6, 24},
    {"CursorLeftUp", false, 6, 6},     {"CursorRight", false, 28, 15},
    {"CursorRightDown", false, 24, 24}, {"CursorRightUp", false, 24, 6},
    {"CursorUp", false, 15, 2},        {"CursorMoney", false, 15, 15},
};

// A cursor from a PNG of the game's data; null (logged) when it cannot be
// read: the state keeps the arrow.
sdl::CursorHandle loadCursorImage(const std::string& path, int hotX, int hotY) {
    DataStream* stream = ResourceManager::getInstance()->openFile(path);
    if (!stream) {
        Log::writeWarning("Cursor image '%s' not found: the arrow stands in.", path.c_str());
        return nullptr;
    }
    TextureSize imageSize, textureSize;
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    uint8_t* pixels = decodePngImage(stream, imageSize, textureSize, format, memory);
    stream->release();
    if (!pixels || format != TPF_RGBA) {
        delete[] pixels;
        Log::writeError("Cursor image '%s' is no RGBA PNG.", path.c_str());
        return nullptr;
    }
    // The decoder pads rows to the texture width: pack them.
    std::vector<unsigned char> rgba(static_cast<size_t>(imageSize.width) * imageSize.height * 4);
    for (uint32_t y = 0; y < imageSize.height; ++y)
        std::memcpy(&rgba[static_cast<size_t>(y) * imageSize.width * 4],
                    pixels + static_cast<size_t>(y) * textureSize.width * 4, imageSize.width * 4);
    delete[] pixels;
    return sdl::createImageCursor(rgba.data(), static_cast<int>(imageSize.width),
                                    static_cast<int>(imageSize.height), hotX, hotY);
}
} // namespace

void GameApp::registerNamedCursors() {
    MouseCursorEntity* cursor = getCursorEntity();
    if (!cursor) return;
    for (const NamedCursor& named : kNamedCursors) {
        sdl::CursorHandle handle =
            named.systemHand ? sdl::createSystemCursor(sdl::SystemCursor::Hand)
                             : loadCursorImage(std::string("Data/Cursors/") + named.name + ".png",
                                               named.hotX, named.hotY);
        CursorState* state = cursor->registerSystemCursor(named.name);
        // A picture that cannot be had leaves the arrow.
        if (handle) state->systemCursor = handle;
    }
}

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
    // The constant scripts may have turned a game's strict globals on.
    registerProtected(L, [](lua_State* S) { registerBuildFlags(S); });
    writeRawGlobal(L, "STRINGS_FILE_PATH", std::string("Data/Text/Strings.txt"));
    const ScriptManager::RunResult ran = scripts->doFile(kInitScript);
    // Init.lua itself called os.exit: the game ends without starting.
    if (isExitRequestedByScript()) return;

    registerNamedCursors();

    // A missing function leaves here as luabind::error, as an error inside
    // it does after the script manager reported it; the program entry ends
    // the run. Named once: an Init.lua that failed before defining it has
    // its own row already, which says why.
    const int entryType = luabind::type(readRawGlobal(L, "initGame"));
    if (entryType != LUA_TFUNCTION) {
        if (ran != ScriptManager::RunResult::Failed)
            Log::writeError("%s defines no function initGame (it is a %s value).", kInitScript,
                            lua_typename(L, entryType));
        throw luabind::error(L);
    }
    callProtected(L, [](lua_State* S) {
        lua_rawgeti(S, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        lua_pushliteral(S, "initGame");
        lua_rawget(S, -2);
        lua_call(S, 0, 0);
        return 0;
    });

    // Hidden until asked for; whatever shows them (the toggle key, a script,
    // "show_debug_info true") shows them drawn, so their opacity stays.
    if (Console* console = Console::getInstance()) {
        console->hide();
        console->setActive(false);
    }
    DebugInfoEntity* overlay = DebugInfoEntity::getInstance();
    overlay->hide();

    const char* titleKey = isCollectorsEdition() ? "TITLE_CE" : "TITLE_SE";
    StringManager* strings = StringManager::getInstance();
    if (strings->hasString(titleKey)) {
        if (IWindow* window = getPlatform()->getWindow()) window->setTitle(strings->getString(titleKey));
    }
}
