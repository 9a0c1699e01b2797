#include "ChildApplicationTest.h"
#include "app/QeltApplication.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace QeltEngine;

namespace {

class ApplicationLuaValues : public QeltTest::ChildApplicationTest {};

// The objects of the application that scripts reach without a checked handle
// are one Lua value each, whichever call gives them: the second call gives
// the same value (rawequal), with the field set through the first and the
// entry of a weak-keyed table keyed by the first, also once the script let
// go of the first value ("collected": they live as long as the state). The
// global AudioManager is there before any script runs.
TEST_F(ApplicationLuaValues, EachObjectIsOneValueWhicheverCallGivesIt) {
    struct Case {
        const char* first;
        const char* second;
        bool collected;
    };
    static const Case cases[] = {
        {"AudioManager", "Application:getAudioManager()", false},
        {"Application:getAudioManager()", "AudioManager", false},
        {"Application:getAudioManager()", "Application:getAudioManager()", true},
        {"Application:getPlatform():getWindow()", "Application:getPlatform():getWindow()", false},
        {"Application:getPlatform():getWindow()", "Application:getPlatform():getWindow()", true},
        {"Application:getPlatform():getRenderSystem()", "Application:getPlatform():getRenderSystem()", false},
        {"Application:getPlatform():getRenderSystem()", "Application:getPlatform():getRenderSystem()", true},
        {"Application:getApplicationDescriptor()", "Application:getApplicationDescriptor()", false},
        {"Application:getApplicationDescriptor()", "Application:getApplicationDescriptor()", true},
    };
    EXPECT_EXIT(
        {
            QeltApplicationDescriptor d = gameDescriptor();
            d.singleInstance = false;
            QeltApplication app(d);
            app.init();
            std::string failures;
            int n = 0;
            for (const Case& c : cases) {
                const std::string mark = "mark" + std::to_string(++n);
                const std::string script =
                    std::string("local a = ") + c.first + "\n"
                    "a." + mark + " = 'set through the first'\n"
                    "local keys = setmetatable({}, {__mode = 'k'})\n"
                    "keys[a] = 'entry'\n" +
                    (c.collected ? "a = nil; collectgarbage(); collectgarbage()\n" : "") +
                    "local b = " + c.second + "\n"
                    "result = tostring(a == nil or rawequal(a, b)) .. ', ' .. tostring(b." + mark +
                    ") .. ', ' .. tostring(keys[b])";
                const bool ran = test::runLua(script);
                const std::string result = test::luaGlobalText("result");
                if (!ran || result != "true, set through the first, entry")
                    failures += std::string(c.first) + " then " + c.second +
                                (c.collected ? ", collected between" : "") + ": " + result + "\n";
            }
            std::fprintf(stderr, "%s", failures.c_str());
            std::fflush(stderr);
            std::_Exit(failures.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
