/*
 * Tests the start-up behavior of the PC platform by building a whole application inside
 * EXPECT_EXIT, so each run lives in its own process with the folders that ChildApplicationTest
 * prepares. Each child ends with std::_Exit and an exit code that carries the outcome, so no
 * destructor or exit handler runs first. The parent checks only that code and standard error.
 */
#include "ChildApplicationTest.h"
#include "app/sdl/PlatformPC.h"
#include "app/QeltApplication.h"
#include "platform/window/InstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace QeltEngine;
using namespace QeltEngine::sdl;

namespace {

// Start-up checks of the PC platform, run in a child process: a refusal ends
// the process with status -1 (255) and the message on standard error.
class PlatformStartup : public QeltTest::ChildApplicationTest {};

// The parent holds the lock and writes a longer title into it. The refusal message is expected to
// name that written title, not the descriptor's title.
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

// With singleInstance off, the child starts even though the lock is held. Exit code 7 stands only
// for a storage path that contains the title followed by two slashes, and 8 for any other path, so
// a wrong path fails with its own code.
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

// The child exits with the number of the three targets whose "Refused to open" row appears on
// standard output. Code 3 therefore means the file URL, the bare path and the script URL were each
// refused.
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
