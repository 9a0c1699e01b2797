#pragma once
#include "foundation/RegularFile.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

// What a hostile content folder may put where a file is read whole: a link
// to a device that never ends, a FIFO nobody writes, a folder, and a file
// larger than anything the engine reads whole (sparse: it takes no room).
// Beside them "small.bin" holds "<a/>", which every reader takes.
inline const std::vector<std::string>& hostileFileNames() {
    static const std::vector<std::string> names = {"zero.bin", "fifo.bin", "folder.bin", "huge.bin"};
    return names;
}

// False when the folder cannot hold them (no FIFO).
inline bool writeHostileFiles(const std::string& root) {
    namespace fs = std::filesystem;
    fs::create_symlink("/dev/zero", root + "zero.bin");
    if (mkfifo((root + "fifo.bin").c_str(), 0600) != 0) return false;
    fs::create_directories(root + "folder.bin");
    TempFolder::write(root + "huge.bin", "");
    fs::resize_file(root + "huge.bin", QeltEngine::kMaxWholeFileBytes + 1);
    TempFolder::write(root + "small.bin", "<a/>");
    return true;
}
