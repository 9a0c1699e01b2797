/*
 * Checks that names resolved against a storage folder either end inside it once links are followed
 * or are refused, that replacing a file writes a temporary first and then puts it in place of
 * whatever stood at the name, and that copies into the folder obey the same rules. The fixture
 * builds a storage folder beside an outside folder, with links pointing inside, pointing out and
 * pointing nowhere. Each test calls resolveFolderFile, replaceFileThroughTemporary or
 * copyFileIntoFolder against that layout and checks both the verdict and what is left on disk.
 * printableName appears in failure messages and is also tested on its own.
 */
#include "foundation/FolderFiles.h"
#include "foundation/Log.h"
#include "platform/os/DesktopCalls.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace QeltEngine;

namespace {

// A storage folder beside an outside one, with links planted both ways.
class FolderFilesTest : public ::testing::Test {
protected:
    // The relative link targets are read from the link's own folder, so "inner" stays inside
    // storage and "../outside" reaches the sibling folder. fileOut uses an absolute target, and
    // dangling names a file that is never created, so it gives a final link component that leads
    // out and has nothing behind it.
    void SetUp() override {
        storage = dir.slash() + "storage/";
        outside = dir.slash() + "outside/";
        TempFolder::write(storage + "a.txt", "a");
        TempFolder::write(storage + "inner/b.txt", "b");
        TempFolder::write(outside + "victim.txt", "victim");
        fs::create_directory_symlink("inner", storage + "linkIn");
        fs::create_directory_symlink("../outside", storage + "linkOut");
        fs::create_symlink("inner/b.txt", storage + "fileIn.txt");
        fs::create_symlink(outside + "victim.txt", storage + "fileOut.txt");
        fs::create_symlink("../outside/none.txt", storage + "dangling.txt");
    }
    // Drops the resolved path and the reason, so the case table compares only the verdict.
    bool resolves(const std::string& name, FolderFileUse use) {
        std::string path, why;
        return resolveFolderFile(storage, name, use, path, why);
    }

    TempFolder dir;
    std::string storage, outside;
};

// Read refuses a final link that leads out, because reading would follow it. Replace accepts one
// (fileOut, dangling) because the link itself is swapped out and its target is never written. A
// folder link leading out is refused for both uses.
TEST_F(FolderFilesTest, HostileNamesEndInsideTheFolderOrAreRefused) {
    // 255 bytes is the longest single name the table expects to be accepted.
    const std::string longName(255, 'n');
    const struct {
        std::string name;
        bool read, replace;
    } cases[] = {
        {"a.txt", true, true},
        {"inner/b.txt", true, true},
        {"linkIn/b.txt", true, true},           // links inside stay allowed
        {"fileIn.txt", true, true},
        {"new.txt", true, true},                // missing: resolved, opening fails later
        {"a:colon.txt", true, true},            // a colon is a plain character here
        {"C:evil", true, true},
        {"..\\plain", true, true},              // so is a backslash
        {longName, true, true},
        {"linkOut/victim.txt", false, false},   // through a folder link out
        {"linkOut/new.txt", false, false},
        {"fileOut.txt", false, true},           // a file link out: replaced itself
        {"dangling.txt", false, true},
        {"../outside/victim.txt", false, false},
        {"inner/../../outside/victim.txt", false, false},
        {outside + "victim.txt", false, false}, // absolute
        {"", false, false},
        {"inner/", false, false},
        {".", false, false},
        {"missing/new.txt", false, false},      // its folder does not exist
        {"bad\nrow.txt", false, false},         // would forge a log row
        {"esc\x1b[31m.txt", false, false},
        {std::string("nul\0.txt", 8), false, false},
    };
    // The name goes through printableName in the failure text, so cases that hold a newline, an
    // escape character or a NUL still print on one readable line.
    for (const auto& c : cases) {
        EXPECT_EQ(resolves(c.name, FolderFileUse::Read), c.read) << printableName(c.name);
        EXPECT_EQ(resolves(c.name, FolderFileUse::Replace), c.replace) << printableName(c.name);
    }
    std::string path, why;
    // The returned path is canonical: a link inside the folder is followed, so linkIn/b.txt comes
    // back as the real path of inner/b.txt.
    ASSERT_TRUE(resolveFolderFile(storage, "linkIn/b.txt", FolderFileUse::Read, path, why));
    EXPECT_EQ(path, fs::canonical(storage + "inner/b.txt").string());
    // When the storage folder itself does not exist, even a plain name is refused.
    EXPECT_FALSE(resolveFolderFile(dir.slash() + "no-folder", "a.txt", FolderFileUse::Read, path, why));
}

TEST_F(FolderFilesTest, ReplacingGoesThroughAShortTemporaryAndNeverFollowsALink) {
    std::string why;
    // Builds a writer callback from the text. It fills whatever temporary path it is given and
    // reports success, which lets replaceFileThroughTemporary go on to put the temporary in place.
    const auto write = [](const std::string& text) {
        return [text](const std::string& temporary) {
            TempFolder::write(temporary, text);
            return true;
        };
    };
    // Every name the system allows, 255 bytes included.
    for (size_t length : {size_t(1), size_t(247), size_t(248), size_t(255)}) {
        const std::string name(length, 'x');
        EXPECT_TRUE(replaceFileThroughTemporary(storage + name, write("long"), why)) << length << ": " << why;
        EXPECT_EQ(TempFolder::read(storage + name), "long") << length;
    }
    // A link at the name is replaced by the file; its target is untouched.
    EXPECT_TRUE(replaceFileThroughTemporary(storage + "fileOut.txt", write("mine"), why));
    EXPECT_FALSE(fs::is_symlink(storage + "fileOut.txt"));
    EXPECT_EQ(TempFolder::read(outside + "victim.txt"), "victim");
    // A failed write keeps the old file and leaves no temporary behind.
    const auto entries = TempFolder::entries(storage);
    EXPECT_FALSE(replaceFileThroughTemporary(storage + "a.txt", [](const std::string&) { return false; }, why));
    EXPECT_EQ(TempFolder::read(storage + "a.txt"), "a");
    EXPECT_EQ(TempFolder::entries(storage), entries);
}

TEST_F(FolderFilesTest, CopiesTakeLongAndColonNamesAndStayInTheirFolder) {
    TempFolder::write(dir.slash() + "source.txt", "copied");
    // The batch gathers the rows logged during the copies, so takeText can show how a refused name
    // was written.
    LogBatch log;
    const auto copy = [&](const std::string& name) {
        // The source sits outside storage; only the destination name is checked against the
        // folder.
        return copyFileIntoFolder(dir.slash() + "source.txt", storage, name, true, "Test copy");
    };
    // Lengths up to 255 are accepted, and 256 is refused below.
    for (size_t length : {size_t(248), size_t(250), size_t(255)})
        EXPECT_TRUE(copy(std::string(length, 'c'))) << length;
    EXPECT_TRUE(copy("a:colon.txt"));
    EXPECT_EQ(TempFolder::read(storage + "a:colon.txt"), "copied");
    EXPECT_FALSE(copy(std::string(256, 'c'))); // longer than the system allows
    EXPECT_FALSE(copy("linkOut/escaped.txt"));
    // As with replacing, the link at fileOut.txt is swapped for the copy and the outside victim is
    // left alone.
    EXPECT_TRUE(copy("fileOut.txt")); // the link is replaced, not written through
    EXPECT_FALSE(copy("row\nError: forged"));
    EXPECT_FALSE(fs::exists(outside + "escaped.txt"));
    EXPECT_EQ(TempFolder::read(outside + "victim.txt"), "victim");
    // The refusal quotes the name through printableName, so the newline shows as a backslash and n
    // and cannot begin a row of its own.
    const std::string rows = log.takeText();
    EXPECT_NE(rows.find("'row\\nError: forged'"), std::string::npos);
    EXPECT_EQ(rows.find("row\nError"), std::string::npos);
}

// Control bytes become escapes: a newline, carriage return or tab gets its letter, other control
// bytes get \x with two lowercase hex digits. A backslash is doubled, and bytes from 0x80 up pass
// through unchanged, so "\xc3\xbc" comes out the same as it went in.
TEST(PrintableNames, ControlCharactersAreEscaped) {
    EXPECT_EQ(printableName("plain name.txt"), "plain name.txt");
    EXPECT_EQ(printableName("a\nb\r\t"), "a\\nb\\r\\t");
    EXPECT_EQ(printableName("\x1b[31m\x7f"), "\\x1b[31m\\x7f");
    EXPECT_EQ(printableName(std::string("n\0l", 3)), "n\\x00l");
    EXPECT_EQ(printableName("a\\b"), "a\\\\b");
    EXPECT_EQ(printableName("\xc3\xbc"), "\xc3\xbc"); // text stays text
}

} // namespace
