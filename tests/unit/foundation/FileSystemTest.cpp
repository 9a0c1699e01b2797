/*
 * Tests the path helpers that work on text alone: extension, name and parent splitting, and
 * package-path normalizing. It also checks file and folder queries on a temporary folder, listing
 * of folder contents relative to a prefix, and the writability probe. The XDG-based lookup of
 * special and storage folders is driven through ScopedEnv variables and special-folder overrides.
 */
#include "foundation/FileSystem.h"
#include "platform/os/UserFolders.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace QeltEngine;

TEST(PathText, HelpersTable) {
    struct Case {
        std::string path, extension, name, parent;
    };
    // The parent runs up to and including the last slash or backslash, and a dot inside a folder
    // name is no extension. A trailing slash makes the last folder the name and the whole path the
    // parent. A name starting with a dot keeps that dot in its name while also reporting the rest
    // as extension.
    const Case cases[] = {
        {"Data/Sounds/door.ogg", "ogg", "door", "Data/Sounds/"},
        {"Data/readme", "", "readme", "Data/"},
        {"archive.tar.gz", "gz", "archive.tar", ""},
        {"Data/Scripts/Init.lua", "lua", "Init", "Data/Scripts/"},
        {"Data/Scripts/", "", "Scripts", "Data/Scripts/"},
        {".hidden", "hidden", ".hidden", ""},
        {"Init.lua", "lua", "Init", ""},
        {"Data\\Textures\\a.png", "png", "a", "Data\\Textures\\"},
        {"my.dir/file", "", "file", "my.dir/"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileExtention(c.path), c.extension) << c.path;
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
        EXPECT_EQ(GetParentFolderPath(c.path), c.parent) << c.path;
    }
}

TEST(PathText, PackageNames) {
    // Each pair of slashes becomes one in a single pass, so three slashes give two and four give
    // two; only one leading slash is removed.
    const std::pair<std::string, std::string> cases[] = {
        {"/Data//Textures/a.png", "Data/Textures/a.png"},
        {"Data/Textures/a.png", "Data/Textures/a.png"},
        {"Data///a", "Data//a"},  // one pass: three become two
        {"//Data/a", "/Data/a"},  // only one leading slash goes
        {"Data////a", "Data//a"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizePackagePath(c.first), c.second) << c.first;
}

TEST(FileTests, ExistenceKindsCreationRemoval) {
    TempFolder dir;
    const std::string file = dir.slash() + "f.txt";
    std::ofstream(file) << "x";
    EXPECT_TRUE(fileExists(file));
    EXPECT_TRUE(isRegularFile(file));
    EXPECT_FALSE(isDirectory(file));
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_TRUE(isDirectory(dir.path()));
    EXPECT_FALSE(fileExists(dir.slash() + "none"));
    EXPECT_FALSE(isRegularFile(dir.slash() + "none"));

    EXPECT_TRUE(createFolder(dir.slash() + "a/b/c"));
    EXPECT_TRUE(isDirectory(dir.slash() + "a/b/c"));
    // An existing folder counts as failure, as does removing a file that is already gone.
    EXPECT_FALSE(createFolder(dir.slash() + "a/b/c"));  // nothing new made
    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(removeFile(file));
    EXPECT_EQ(getAbsolutePath("/x/y"), "/x/y");
    // A relative path is made absolute, so it starts with '/'.
    EXPECT_EQ(getAbsolutePath("rel").front(), '/');
}

TEST(FolderContents, ListsRelativeToPrefix) {
    TempFolder dir;
    fs::create_directories(dir.slash() + "Levels/b");
    std::ofstream(dir.slash() + "Levels/a.lua") << "x";
    auto sorted = [](std::vector<std::string> v) { std::sort(v.begin(), v.end()); return v; };
    using List = std::vector<std::string>;
    // The prefix is joined before the name; entries come back relative to the prefix, folders with
    // a trailing slash. The name gives the same list with or without its own trailing slash.
    EXPECT_EQ(sorted(getFolderContents("Levels", dir.slash(), true, true)), (List{"Levels/a.lua", "Levels/b/"}));
    EXPECT_EQ(sorted(getFolderContents("Levels/", dir.slash(), true, true)), (List{"Levels/a.lua", "Levels/b/"}));
    // The third flag asks for folders and the fourth for files; each alone filters the other kind
    // out.
    EXPECT_EQ(getFolderContents("Levels", dir.slash(), true, false), (List{"Levels/b/"}));
    EXPECT_EQ(getFolderContents("Levels", dir.slash(), false, true), (List{"Levels/a.lua"}));
    // Empty name and prefix list the single entry "/" when folders are wanted, and nothing when
    // only files are.
    EXPECT_EQ(getFolderContents("", "", true, true), (List{"/"}));
    EXPECT_TRUE(getFolderContents("", "", false, true).empty());

    testing::internal::CaptureStdout();
    // A missing folder gives an empty list and one stdout row with the full path.
    EXPECT_TRUE(getFolderContents("Missing", dir.slash(), true, true).empty());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Resource path '" + dir.slash() + "Missing' does not exist\n");
}

TEST(Storage, WritableTestLeavesNothingBehind) {
    TempFolder dir;
    // The probe writes writetest.dat and removes it, so a writable folder is left as it was.
    EXPECT_TRUE(isFolderWritable(dir.slash()));
    EXPECT_FALSE(fs::exists(dir.slash() + "writetest.dat"));
    // A missing folder, or a plain file given as a folder, is not writable.
    EXPECT_FALSE(isFolderWritable(dir.slash() + "missing/"));
    std::ofstream(dir.slash() + "plain") << "x";
    EXPECT_FALSE(isFolderWritable(dir.slash() + "plain/"));
}

TEST(Storage, UserFoldersFollowXdg) {
    TempFolder dir;
    ScopedEnv home("HOME", dir.path() + "/home");
    ScopedEnv data("XDG_DATA_HOME", dir.path() + "/data");
    ScopedEnv state("XDG_STATE_HOME", dir.path() + "/state");
    ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "/config");

    // Roaming data follows XDG_DATA_HOME and local data follows XDG_STATE_HOME; creating a special
    // folder appends the subfolder, makes it on disk and ends in a slash.
    EXPECT_EQ(createSpecialFolderPath(kFolderRoamingData, ""), dir.path() + "/data/");
    EXPECT_TRUE(isDirectory(dir.path() + "/data"));
    EXPECT_EQ(createSpecialFolderPath(kFolderLocalData, "x"), dir.path() + "/state/x/");
    EXPECT_TRUE(isDirectory(dir.path() + "/state/x"));
    // Common data is fixed at /var/lib; an unknown folder id gives an empty path.
    EXPECT_EQ(getSpecialFolderPath(kFolderCommonData, false), "/var/lib");
    EXPECT_EQ(createSpecialFolderPath(12345, "x"), "");

    // User folders: user-dirs.dirs first, else $HOME/<name>.
    fs::create_directories(dir.path() + "/config");
    // Entries in user-dirs.dirs have $HOME expanded. A missing entry falls back to $HOME plus the
    // default name, and an entry that is the home itself gives no folder.
    std::ofstream(dir.path() + "/config/user-dirs.dirs")
        << "# comment\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\nXDG_PICTURES_DIR=\"$HOME/\"\n";
    EXPECT_EQ(getSpecialFolderPath(kFolderMusic, false), dir.path() + "/home/Tunes");
    EXPECT_EQ(getSpecialFolderPath(kFolderDocuments, false), dir.path() + "/home/Documents");
    EXPECT_EQ(getSpecialFolderPath(kFolderPictures, false), "");  // set to the home itself: none

    // The storage folder of the game: title folder with one extra "/" first,
    // then the edition folder.
    const std::string title = "Qelt Game Studios/Vesperhold Rimeshade/";
    // The extra slash in the title survives into the result as a double slash.
    EXPECT_EQ(findWritableStorageFolder(title + "/", "./"), dir.path() + "/data/" + title + "/");
    EXPECT_EQ(findWritableStorageFolder(title + "SE/", "./"), dir.path() + "/data/" + title + "SE/");
    EXPECT_TRUE(isDirectory(dir.path() + "/data/" + title + "SE"));
}

// A relative or empty XDG value is ignored in favour of $HOME/.local/share and $HOME/.local/state.
TEST(Storage, RelativeXdgValuesAreIgnored) {
    TempFolder dir;
    ScopedEnv home("HOME", dir.path());
    ScopedEnv data("XDG_DATA_HOME", "relative/data");
    ScopedEnv state("XDG_STATE_HOME", "");
    EXPECT_EQ(getSpecialFolderPath(kFolderRoamingData, true), dir.path() + "/.local/share");
    EXPECT_EQ(getSpecialFolderPath(kFolderLocalData, true), dir.path() + "/.local/state");
}

TEST(Storage, FallbackWhenNoFolderIsWritable) {
    TempFolder dir;
    std::ofstream(dir.slash() + "file") << "x";
    // The machine-wide folder is writable for root: point it away too.
    setSpecialFolderOverride(kFolderCommonData, dir.slash() + "file/common");
    // Folders below a plain file can't be made, not even by root.
    ScopedEnv home("HOME", dir.slash() + "file/home");
    ScopedEnv data("XDG_DATA_HOME", dir.slash() + "file/data");
    ScopedEnv state("XDG_STATE_HOME", dir.slash() + "file/state");
    // Every candidate lies below a plain file, so nothing can be created and the fallback comes
    // back exactly as passed.
    EXPECT_EQ(findWritableStorageFolder("Qelt Game Studios/T/SE/", "./"), "./");
    EXPECT_EQ(findWritableStorageFolder("x/", "fallback as passed"), "fallback as passed");

    // The first writable folder wins, in the order roaming, common, local.
    setSpecialFolderOverride(kFolderCommonData, dir.slash() + "common");
    // Roaming still fails under the plain file, so the writable common folder wins before local is
    // tried.
    EXPECT_EQ(findWritableStorageFolder("S/", "./"), dir.slash() + "common/S/");
    // An empty override clears it, so later tests see the usual common folder.
    setSpecialFolderOverride(kFolderCommonData, "");
}
