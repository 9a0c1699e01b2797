/*
 * Tests for the desktop helpers: building file URIs, copying a file into a folder, finding and
 * running programs through PATH, setting the wallpaper through a `gsettings` on PATH, and the
 * screensaver call that only logs. Each fixture test gets a fresh temporary root with `target`,
 * `outside` and `bin` folders and a source file, and programs are shell scripts written into `bin`
 * with PATH pointed at it. PATH is saved in SetUp and restored in TearDown, because tests replace
 * it. Log text is collected by a `LogBatch` and searched for the expected messages.
 */
#include "foundation/Log.h"
#include "platform/os/DesktopCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace QeltEngine {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    // Adds owner read, write and execute, which the PATH lookup requires.
    if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class DesktopCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qelt-desktop-XXXXXX";
        // `mkdtemp` replaces the X's in `pattern` with a fresh, unique folder name.
        root = mkdtemp(pattern);
        fs::create_directories(root / "target");
        fs::create_directories(root / "outside");
        fs::create_directories(root / "bin");
        writeAll(root / "source.txt", "new content");
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        fs::remove_all(root);
    }
    bool copy(const std::string& name, bool overwrite, const fs::path& source = {}) {
        // Copies into `root/target` under `name`, which may contain a subfolder; the source
        // defaults to `source.txt`.
        return copyFileIntoFolder((source.empty() ? root / "source.txt" : source).string(),
                                  (root / "target").string(), name, overwrite, "Test copy");
    }

    fs::path root;
    std::string savedPath;
};

TEST(DesktopUri, EncodesEverythingButUnreservedBytes) {
    // Only unreserved bytes and '/' stay as they are: the space becomes %20, the two bytes of ü
    // become %C3%BC and '%' becomes %25.
    EXPECT_EQ(fileUriOfPath("/home/a b/x_y-1.~/\xc3\xbc%.bmp"),
              "file:///home/a%20b/x_y-1.~/%C3%BC%25.bmp");
}

TEST_F(DesktopCallsTest, CopiesAndReplacesOnlyWhenAsked) {
    EXPECT_TRUE(copy("copy.txt", false));
    EXPECT_EQ(readAll(root / "target/copy.txt"), "new content");
    struct stat info {};
    ASSERT_EQ(stat((root / "target/copy.txt").c_str(), &info), 0);
    // The copy gets mode 0644 (owner rw, others r).
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    writeAll(root / "target/copy.txt", "old content");
    EXPECT_FALSE(copy("copy.txt", false));
    EXPECT_EQ(readAll(root / "target/copy.txt"), "old content");
    EXPECT_TRUE(copy("copy.txt", true));
    EXPECT_EQ(readAll(root / "target/copy.txt"), "new content");
    // No temporary or backup file is left next to the copy.
    EXPECT_EQ(namesIn(root / "target"), std::vector<std::string>{"copy.txt"});
}

TEST_F(DesktopCallsTest, FailedCopyLeavesNoFileAndKeepsTheOldOne) {
    writeAll(root / "target/kept.txt", "old content");
    fs::create_directories(root / "a-folder");
    LogBatch log;
    // A folder as source fails and logs the "not a file that can be copied" message checked below.
    EXPECT_FALSE(copy("kept.txt", true, root / "a-folder"));       // not a regular file
    EXPECT_FALSE(copy("kept.txt", true, root / "missing.txt"));
    EXPECT_FALSE(copy("new.txt", true, root / "missing.txt"));
    // A name whose subfolder does not exist fails instead of creating the subfolder.
    EXPECT_FALSE(copy("no-such-sub/new.txt", true));
    EXPECT_EQ(readAll(root / "target/kept.txt"), "old content");
    EXPECT_EQ(namesIn(root / "target"), std::vector<std::string>{"kept.txt"});
    EXPECT_NE(log.takeText().find("is not a file that can be copied"), std::string::npos);
    // A target folder that does not exist fails too.
    EXPECT_FALSE(copyFileIntoFolder((root / "source.txt").string(), (root / "no-folder").string(),
                                    "x.txt", true, "Test copy"));
}

TEST_F(DesktopCallsTest, SymbolicLinksDoNotLeadOutOfTheFolder) {
    fs::create_directory_symlink(root / "outside", root / "target/link");
    LogBatch log;
    // The name leads through a link to a folder outside the target, so the copy is refused and
    // nothing appears in `outside`.
    EXPECT_FALSE(copy("link/escaped.txt", true));
    EXPECT_FALSE(fs::exists(root / "outside/escaped.txt"));
    EXPECT_NE(log.takeText().find("refusing to copy into 'link/escaped.txt'"), std::string::npos);

    // A destination that is itself a link is replaced, not written through.
    writeAll(root / "outside/victim.txt", "untouched");
    fs::create_symlink(root / "outside/victim.txt", root / "target/pointer.txt");
    EXPECT_TRUE(copy("pointer.txt", true));
    EXPECT_EQ(readAll(root / "outside/victim.txt"), "untouched");
    // The link itself is replaced by a regular file and its target stays untouched.
    EXPECT_FALSE(fs::is_symlink(root / "target/pointer.txt"));
    EXPECT_EQ(readAll(root / "target/pointer.txt"), "new content");
}

TEST_F(DesktopCallsTest, ProgramsComeFromAbsolutePathFoldersOnly) {
    writeAll(root / "bin/tool", "#!/bin/sh\nexit 0\n", true);
    writeAll(root / "bin/failing", "#!/bin/sh\nexit 3\n", true);
    writeAll(root / "bin/slow", "#!/bin/sh\nexec sleep 20\n", true);
    writeAll(root / "bin/plain", "not executable");
    // The relative entry is skipped; only the absolute `bin` folder is searched.
    setenv("PATH", ("relative/bin:" + (root / "bin").string()).c_str(), 1);
    EXPECT_EQ(findProgramOnPath("tool"), (root / "bin/tool").string());
    EXPECT_EQ(findProgramOnPath("plain"), "");
    // A name containing a path is refused, not resolved.
    EXPECT_EQ(findProgramOnPath("../bin/tool"), "");
    // Arguments reach the program as they are, so "; rm -rf /" is just a second argument and the
    // script still exits 0.
    EXPECT_TRUE(runProgramAndWait({"tool", "; rm -rf /"}, 5000));
    // A nonzero exit status is a failure, as is a program that cannot be found.
    EXPECT_FALSE(runProgramAndWait({"failing"}, 5000));
    EXPECT_FALSE(runProgramAndWait({"missing"}, 5000));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runProgramAndWait({"slow"}, 200));
    // The 200 ms limit ends the wait long before the script's 20 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(DesktopCallsTest, WallpaperNeedsGsettingsThatAcceptsThePicture) {
    // PATH now holds only `bin`, which has no `gsettings` yet.
    setenv("PATH", (root / "bin").c_str(), 1);
    LogBatch log;
    EXPECT_FALSE(setDesktopWallpaper("/tmp/picture.bmp"));
    EXPECT_NE(log.takeText().find("gsettings is not available"), std::string::npos);

    writeAll(root / "bin/gsettings", "#!/bin/sh\nexit 1\n", true);
    // A `gsettings` that exits 1 is taken as refusing the picture.
    EXPECT_FALSE(setDesktopWallpaper("/tmp/picture.bmp"));
    EXPECT_NE(log.takeText().find("did not accept '/tmp/picture.bmp'"), std::string::npos);

    const std::string calls = (root / "calls.txt").string();
    // The script appends its arguments, one line per call, so the calls made can be read back.
    writeAll(root / "bin/gsettings", "#!/bin/sh\necho \"$*\" >> '" + calls + "'\n", true);
    EXPECT_TRUE(setDesktopWallpaper("/tmp/my picture.bmp"));
    // Two `set` calls with the same percent-encoded URI: one for the light key, one for the dark
    // key.
    EXPECT_EQ(readAll(calls),
              "set org.gnome.desktop.background picture-uri file:///tmp/my%20picture.bmp\n"
              "set org.gnome.desktop.background picture-uri-dark file:///tmp/my%20picture.bmp\n");
}

TEST(DesktopScreensaver, NothingIsRunAndFalseIsReported) {
    LogBatch log;
    // Neither the installer nor the screensaver file is run; both calls report false and log why.
    EXPECT_FALSE(selectDesktopScreensaver("/games/setup.exe", true));
    EXPECT_FALSE(selectDesktopScreensaver("/games/Dream.scr", false));
    const std::string rows = log.takeText();
    EXPECT_NE(rows.find("installer '/games/setup.exe' is not run"), std::string::npos);
    EXPECT_NE(rows.find("'/games/Dream.scr' cannot be selected"), std::string::npos);
}

} // namespace
} // namespace QeltEngine
