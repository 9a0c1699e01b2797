#pragma once
#include "app/QeltApplicationDescriptor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace QeltTest {

// Tests that start the whole application, each in a child process (a death
// test), with home, data, state and runtime folders of their own.
class ChildApplicationTest : public testing::Test {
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

    static QeltEngine::QeltApplicationDescriptor gameDescriptor() {
        QeltEngine::QeltApplicationDescriptor d;
        d.title = "Vesperhold Rimeshade";
        d.extendedWidth = 1366;
        d.extendedHeight = 768;
        d.baseWidth = 1024;
        d.baseHeight = 768;
        return d;
    }

    std::filesystem::path m_root;
};

} // namespace QeltTest
