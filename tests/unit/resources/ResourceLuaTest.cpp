/*
 * Tests for the Lua functions over resources: folder listing, existence, localisation tag, load
 * notification, texture memory and font style settings. Also checked is that script-made textures
 * live exactly as long as their Lua handle. Both tests drive the shared resource manager through
 * ScriptManager::doString. Each script leaves its results in globals as text, and luaGlobal reads
 * them back.
 */
#include "support/ResourceTestSupport.h"
#include "support/LuaTestSupport.h"
#include "resources/BitmapFont.h"
#include "resources/FontManager.h"
#include "script/ScriptManager.h"
#include <filesystem>
#include <gtest/gtest.h>
#include <lua.hpp>

using namespace QeltEngine;
using namespace QeltTest;

namespace {

std::string luaGlobal(const char* name) { return QeltEngine::test::luaGlobalText(name); }

} // namespace

TEST(ResourceLua, GlobalsAndClasses) {
    TempFolder root;
    manager()->closeDataPackage();
    manager()->setResourceRoot(root.slash());
    // Folder b and file a.lua make the expected listing "Data/Levels/a.lua Data/Levels/b/ 1": one
    // file, folders with a trailing slash.
    std::filesystem::create_directories(root.slash() + "Data/Levels/b");
    writeFile(root.slash() + "Data/Levels/a.lua", "x");
    finishLoading();
    manager()->createBuiltinResources();

    ScriptManager* scripts = ScriptManager::getInstance();
    ASSERT_TRUE(scripts->doString(
        "files = getResourceFolderFiles('Data/Levels')\n"
        "folders = getResourceFolderSubfolders('Data/Levels')\n"
        "listing = files:get(0) .. ' ' .. folders:get(0) .. ' ' .. files:size()\n"
        "exists = tostring(resourceExists('Data/Levels/a.lua')) .. tostring(resourceExists('Data/Levels/')) ..\n"
        "         tostring(resourceExists('../x'))\n"
        "setResourceLocalizationTag('fr')\n"
        "tag = getResourceLocalizationTag()\n"
        "setResourceLocalizationTag('')\n"
        "idle = tostring(getLastResourceLoadedNotification())\n"
        "memory = type(getTextureMemoryUsage())\n"
        "SetDefaultFontStyleSettings('lua style', 'Data/none.png', 24, 1, 2, true)\n"
        "LogTTFFontAvailableStyles('Data/missing.ttf')\n",
        "resource test"));
    EXPECT_EQ(luaGlobal("listing"), "Data/Levels/a.lua Data/Levels/b/ 1");
    // A folder path with a trailing slash counts as existing, while "../x" does not.
    EXPECT_EQ(luaGlobal("exists"), "truetruefalse");
    EXPECT_EQ(luaGlobal("tag"), "fr");
    EXPECT_EQ(luaGlobal("idle"), "nil");
    EXPECT_EQ(luaGlobal("memory"), "number");
    const FontStyleSettings& style = FontManager::getInstance()->getFontStyleSettings("lua style");
    // 'Data/none.png' does not exist, so the style is expected to use the system font.
    EXPECT_EQ(style.font.get(), manager()->getSystemFont());
    EXPECT_FLOAT_EQ(style.fontSize, 24);
    EXPECT_FLOAT_EQ(style.lettersIndent, 2);
}

// A texture a script makes lives as long as the handle it got: one made every
// frame and dropped does not pile up.
TEST(ResourceLua, ScriptTexturesLiveAsLongAsTheirHandle) {
    ScriptManager* scripts = ScriptManager::getInstance();
    const uint32_t before = manager()->getTextureMemoryUsage();
    ASSERT_TRUE(scripts->doString("for i = 1, 50 do createEmptyTexture(Vector2f(64, 64), 'churn') end\n"
                                  "kept = createEmptyTexture(Vector2f(8, 8), 'kept')\n"
                                  "collectgarbage(); collectgarbage(); collectgarbage()\n"
                                  "keptWidth = tostring(kept:getOriginalWidth())\n"
                                  "refused = tostring(not pcall(createEmptyTexture, 'no size', 'x'))\n",
                                  "texture churn"));
    // The 50 dropped 64×64 textures are collected, and only "kept" stays: 8 × 8 pixels × 4 bytes =
    // 256 bytes over the starting usage.
    EXPECT_EQ(manager()->getTextureMemoryUsage(), before + 8 * 8 * 4);
    EXPECT_EQ(luaGlobal("keptWidth"), "8");
    // Passing a string where a Vector2f size is expected raises a Lua error, which pcall turns
    // into false.
    EXPECT_EQ(luaGlobal("refused"), "true");
    ASSERT_TRUE(scripts->doString("kept = nil; collectgarbage(); collectgarbage(); collectgarbage()", "texture drop"));
    // Once the last handle is gone and collected, texture memory returns exactly to its starting
    // value.
    EXPECT_EQ(manager()->getTextureMemoryUsage(), before);
}
