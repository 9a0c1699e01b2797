#include "app/ScriptHelpers.h"
#include "foundation/Log.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace QeltEngine;

// Names are checked by resolveFolderFile (its table is in the foundation
// tests); here only what the storage helpers add: with no storage folder yet
// every name is refused with a row, never written relative to the working
// folder.
TEST(SavedFiles, WithoutAStorageFolderEveryNameIsRefusedWithARow) {
    TempFolder dir;
    const std::filesystem::path working = std::filesystem::current_path();
    TempFolder::write(dir.slash() + "kept.txt", "kept");
    std::filesystem::current_path(dir.path());
    LogBatch log;
    std::string path;
    EXPECT_FALSE(resolveSavedFile("kept.txt", FolderFileUse::Read, path, "Refusing to read"));
    EXPECT_NO_THROW(deleteSavedFile("kept.txt"));
    EXPECT_FALSE(saveFramebufferToFile("shot.jpg"));
    std::filesystem::current_path(working);
    EXPECT_EQ(TempFolder::read(dir.slash() + "kept.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.slash() + "shot.jpg"));
    const std::string rows = log.takeText();
    EXPECT_NE(rows.find("Refusing to delete 'kept.txt': not a file of the storage folder (there is no storage folder yet)."),
              std::string::npos);
    EXPECT_NE(rows.find("Refusing to save the screen as 'shot.jpg'"), std::string::npos);
}
