// At exit the managers go one by one, and a manager that is gone answers
// null: what still runs then (a script's last call, the process-exit
// handlers' destroyers) works on what is left and makes no manager again.
// Each case runs in a child process: the teardown, once begun, is for the
// rest of the process.
#include "foundation/Log.h"
#include "foundation/Singleton.h"
#include "input/InputDispatcher.h"
#include "resources/FontManager.h"
#include "resources/ResourceManager.h"
#include "scene/EntityManager.h"
#include "ui/BuiltInKeyboard.h"
#include "ui/Console.h"
#include "ui/ConsoleCommandRegistry.h"
#include "ui/Hierarch.h"
#include "ui/WindowManager.h"
#include "support/LuaTestSupport.h"
#include "support/SceneInputTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace QeltEngine {
namespace {

// The child starts the test program afresh: one forked from this process
// would have no resource loader thread, only the copy of its waiting state,
// and a load or the resource manager's teardown would wait for it forever.
class ManagersAtExit : public test::SceneInputTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        test::SceneInputTest::SetUp();
    }
};

// The scripts' keyboard and window factories answer nil, with the
// refusal's row, once the keyboard or the window manager is gone.
TEST_F(ManagersAtExit, ScriptFactoriesAnswerNilOnceTheirManagerIsGone) {
    EXPECT_EXIT(
        {
            BuiltInKeyboard::getInstance();
            WindowManager::getInstance();
            SingletonTeardown::begin();
            Singleton<BuiltInKeyboard>::destroyInstance();
            WindowManager::destroyInstance();
            LogBatch rows;
            const bool ran = test::runLua("result = tostring(getBuiltInKeyboard()) .. ' ' .. "
                                          "tostring(CreateModalWindow()) .. ' ' .. "
                                          "tostring(CreateWindowLayerEntity())");
            std::fprintf(stderr, "[%d %s][%s]", ran, test::luaGlobalText("result").c_str(),
                         rows.takeText().c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[1 nil nil nil\\]\\[.*BuiltInKeyboard: refused.*WindowManager: refused.*WindowManager: refused");
}

// The application takes down the scene, the fonts, the resources and the
// dispatcher; the process-exit handlers then destroy the keyboard, the
// inspector, the command registry and the window manager, whose teardown
// must neither reach nor make again any of those.
TEST_F(ManagersAtExit, TheLastDestroyersRunAfterTheApplicationsManagersAreGone) {
    EXPECT_EXIT(
        {
            Console::getInstance();
            BuiltInKeyboard::getInstance();
            Hierarch::show({});
            Hierarch::hide();
            frame();
            SingletonTeardown::begin();
            LogBatch rows;
            EntityManager::destroyInstance();
            FontManager::destroyInstance();
            ResourceManager::destroyInstance();
            InputDispatcher::destroyInstance();
            Singleton<BuiltInKeyboard>::destroyInstance();
            Hierarch::destroyInstance();
            ConsoleCommandRegistry::destroyInstance();
            WindowManager::destroyInstance();
            const std::string text = rows.takeText();
            const bool refused = text.find("refused") != std::string::npos;
            std::fprintf(stderr, "[done, %s]", refused ? text.c_str() : "nothing refused");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[done, nothing refused\\]");
}

// A render-to-texture entity is made outside the tree: one a script never
// put in it goes with the scene all the same, its handlers heard as the
// tree's are.
TEST_F(ManagersAtExit, AnEntityNeverPutInTheTreeGoesWithTheScene) {
    EXPECT_EXIT(
        {
            const bool made = test::runLua("rtt = CreateRTTEntity(8, 8); "
                                           "heard = 'unheard'; rtt.onDestroy:add(function() heard = 'heard' end)");
            SingletonTeardown::begin();
            EntityManager::destroyInstance();
            const bool asked =
                test::runLua("result = heard .. ' ' .. tostring(pcall(function() return rtt:getName() end))");
            std::fprintf(stderr, "[%d %d %s]", made, asked, test::luaGlobalText("result").c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[1 1 heard false\\]");
}

} // namespace
} // namespace QeltEngine
