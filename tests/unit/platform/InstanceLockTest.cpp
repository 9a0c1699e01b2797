/*
 * Tests InstanceLock, a per-name lock file that keeps a second instance of the same game from
 * starting. A second acquire of a held name reports AlreadyRunning and reads the holder's title,
 * while other names get their own lock. A folder that cannot hold the file gives Failed. The
 * fixture gives each test its own temporary folder and unsets XDG_RUNTIME_DIR for the test,
 * restoring it afterwards.
 */
#include "platform/window/InstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace QeltEngine::sdl;

namespace {

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the folders of concurrent runs and of separate
        // tests apart, so one test's lock file cannot block another.
        m_folder = std::filesystem::temp_directory_path() /
                   ("qelt-lock-" + std::to_string(getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime) m_savedRuntime = runtime;
        m_hadRuntime = runtime != nullptr;
        // With the variable unset, lockFolder returns the passed folder, unless a test sets the
        // variable itself.
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        if (m_hadRuntime)
            setenv("XDG_RUNTIME_DIR", m_savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(m_folder);
    }
    // The trailing slash lets expected paths be built by plain concatenation, e.g. folder() +
    // "Vesperhold Rimeshade.lock".
    std::string folder() const { return m_folder.string() + "/"; }

    std::filesystem::path m_folder;
    std::string m_savedRuntime;
    bool m_hadRuntime = false;
};

TEST_F(InstanceLockTest, SecondInstanceIsRefusedAndLearnsTheFirstTitle) {
    InstanceLock first;
    ASSERT_EQ(first.acquire("Vesperhold Rimeshade", folder()), InstanceLock::Result::Acquired);
    EXPECT_EQ(first.getPath(), folder() + "Vesperhold Rimeshade.lock");
    first.writeTitle("Vesperhold Rimeshade: Standard Edition");

    InstanceLock second;
    EXPECT_EQ(second.acquire("Vesperhold Rimeshade", folder()), InstanceLock::Result::AlreadyRunning);
    EXPECT_EQ(second.getOwnerTitle(), "Vesperhold Rimeshade: Standard Edition");
    EXPECT_FALSE(second.isHeld());

    // A shorter title replaces the longer one completely.
    first.writeTitle("VR");
    // A failed acquire on the same object reads the title again, so it sees the shorter rewrite.
    EXPECT_EQ(second.acquire("Vesperhold Rimeshade", folder()), InstanceLock::Result::AlreadyRunning);
    EXPECT_EQ(second.getOwnerTitle(), "VR");

    // Once the first instance is gone the next one starts.
    first.release();
    EXPECT_EQ(second.acquire("Vesperhold Rimeshade", folder()), InstanceLock::Result::Acquired);
    EXPECT_TRUE(second.isHeld());
}

TEST_F(InstanceLockTest, OtherGamesDoNotShareTheLock) {
    InstanceLock a, b;
    EXPECT_EQ(a.acquire("Game A", folder()), InstanceLock::Result::Acquired);
    EXPECT_EQ(b.acquire("Game B", folder()), InstanceLock::Result::Acquired);
}

TEST_F(InstanceLockTest, RuntimeFolderComesFirstAndNamesStayInsideIt) {
    EXPECT_EQ(InstanceLock::lockFolder(folder()), folder());
    std::filesystem::create_directories(m_folder / "runtime");
    setenv("XDG_RUNTIME_DIR", (m_folder / "runtime").c_str(), 1);
    EXPECT_EQ(InstanceLock::lockFolder(folder()), folder() + "runtime/");

    InstanceLock lock;
    // Slashes become underscores and the dots stay, so the name yields ".._evil_name.lock" inside
    // the runtime folder instead of a path leading out of it.
    ASSERT_EQ(lock.acquire("../evil/name", folder()), InstanceLock::Result::Acquired);
    EXPECT_EQ(lock.getPath(), folder() + "runtime/.._evil_name.lock");
}

TEST_F(InstanceLockTest, AnUnusableFolderLeavesTheGameUnprotected) {
    InstanceLock lock;
    // The missing subfolder is not created for the lock.
    EXPECT_EQ(lock.acquire("Game", folder() + "missing/"), InstanceLock::Result::Failed);
    EXPECT_FALSE(lock.isHeld());
}

} // namespace
