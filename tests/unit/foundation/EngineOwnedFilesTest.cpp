#include "foundation/EngineOwnedFiles.h"
#include "foundation/Log.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace QeltEngine;

namespace {

// A storage folder with the engine's names reserved as the application
// reserves them, a link to the players' folder planted beside them.
class EngineOwnedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        storage = dir.slash() + "storage/";
        fs::create_directories(storage + "data");
        fs::create_directories(dir.slash() + "logs");
        fs::create_symlink(storage + "data", storage + "alias");
        using EngineOwnedFiles::Reach;
        EngineOwnedFiles::reserve(storage + "data", Reach::NameAndContents, "players' folder");
        EngineOwnedFiles::reserve(dir.slash() + "logs/", Reach::NameAndContents, "log folder");
        EngineOwnedFiles::reserve(storage + "screenshots", Reach::Name, "screenshots' folder");
        EngineOwnedFiles::reserve(storage + "console_history.txt", Reach::Name, "console history");
    }
    void TearDown() override { EngineOwnedFiles::clear(); }

    TempFolder dir;
    std::string storage;
};

TEST_F(EngineOwnedFilesTest, EveryWayToNameAnOwnFileIsCaughtAndNeighboursAreNot) {
    struct Case {
        std::string path;
        bool reserved;
    };
    const std::string s = storage;
    const Case cases[] = {
        {s + "data", true},                        // the clash that lost the players
        {s + "data/", true},
        {s + "data/users.xml", true},              // inside, with its contents
        {s + "data/new/deeper.xml", true},
        {s + "./data", true},
        {s + "screenshots/../data", true},
        {s + "alias", true},                       // a link to it
        {s + "alias/users.xml", true},
        {dir.slash() + "logs", true},
        {dir.slash() + "logs/old.html", true},
        {s + "screenshots", true},                 // the name alone ...
        {s + "screenshots/mine.png", false},       // ... the game may keep pictures in it
        {s + "console_history.txt", true},
        {s + "data2", false},
        {s + "data.xml", false},
        {s + "Data", false},                       // names are case-sensitive here
        {s + "dat", false},
        {s + "slot.xml", false},
        {s + "console_history.txt.bak", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(EngineOwnedFiles::isReserved(c.path), c.reserved) << c.path;

    // Relative to the working folder, as the scripts' calls take them.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(storage.c_str()), 0);
    EXPECT_TRUE(EngineOwnedFiles::isReserved("data"));
    EXPECT_TRUE(EngineOwnedFiles::isReserved("./data/users.xml"));
    EXPECT_FALSE(EngineOwnedFiles::isReserved("slot.xml"));
    ASSERT_EQ(::chdir(previous), 0);
    std::free(previous);
}

TEST_F(EngineOwnedFilesTest, RefusalNamesTheCallThePathAndTheOwner) {
    LogBatch rows;
    EXPECT_TRUE(EngineOwnedFiles::refuse("XMLDocument:Save", storage + "data"));
    EXPECT_FALSE(EngineOwnedFiles::refuse("XMLDocument:Save", storage + "slot.xml"));
    const std::string text = rows.takeText();
    EXPECT_NE(text.find("XMLDocument:Save: refusing '" + storage + "data': it is the engine's own players' folder."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("slot.xml"), std::string::npos);

    // Nothing reserved (tools, tests without an application): nothing refused.
    EngineOwnedFiles::clear();
    EXPECT_FALSE(EngineOwnedFiles::isReserved(storage + "data"));
}

} // namespace
