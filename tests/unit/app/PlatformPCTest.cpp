#include "app/sdl/PlatformPC.h"
#include "app/QeltApplication.h"
#include "platform/window/InstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace QeltEngine;
using namespace QeltEngine::sdl;

namespace {

// Start-up checks of the PC platform, run in a child process: a refusal ends
// the process with status -1 (255) and the message on standard error.
class PlatformStartup : public testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() / ("qelt-platform-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root / "runtime");
        setenv("HOME", m_root.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_root / "state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
        setenv("QELT_NO_MESSAGE_BOX", "1", 1);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    static QeltApplicationDescriptor gameDescriptor() {
        QeltApplicationDescriptor d;
        d.title = "Vesperhold Rimeshade";
        d.extendedWidth = 1366;
        d.extendedHeight = 768;
        d.baseWidth = 1024;
        d.baseHeight = 768;
        return d;
    }

    std::filesystem::path m_root;
};

TEST_F(PlatformStartup, ASecondInstanceIsRefusedWithTheFirstOnesTitle) {
    sdl::InstanceLock first;
    ASSERT_EQ(first.acquire("Vesperhold Rimeshade", ""), sdl::InstanceLock::Result::Acquired);
    first.writeTitle("Vesperhold Rimeshade - Standard");
    EXPECT_EXIT(
        {
            QeltApplication app(gameDescriptor());
            std::_Exit(0);
        },
        testing::ExitedWithCode(255), "An instance of Vesperhold Rimeshade - Standard is already running\\.");
}

TEST_F(PlatformStartup, WithoutSingleInstanceTwoRunSideBySide) {
    sdl::InstanceLock first;
    ASSERT_EQ(first.acquire("Vesperhold Rimeshade", ""), sdl::InstanceLock::Result::Acquired);
    EXPECT_EXIT(
        {
            QeltApplicationDescriptor d = gameDescriptor();
            d.singleInstance = false;
            QeltApplication app(d);
            std::_Exit(app.getPlatform()->getStoragePath().find("/Vesperhold Rimeshade//") !=
                               std::string::npos
                           ? 7
                           : 8);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(PlatformStartup, OnlyWebAddressesAreOpened) {
    EXPECT_EXIT(
        {
            QeltApplication app(gameDescriptor());
            IPlatform* platform = app.getPlatform();
            testing::internal::CaptureStdout();
            platform->shellOpen("file:///etc/passwd");
            platform->shellOpen("/usr/bin/xterm");
            platform->shellOpen("javascript:alert(1)");
            std::string out = testing::internal::GetCapturedStdout();
            int refused = 0;
            for (const char* target : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)"})
                if (out.find(std::string("Refused to open '") + target + "'") != std::string::npos)
                    ++refused;
            std::_Exit(refused);
        },
        testing::ExitedWithCode(3), "");
}

} // namespace
