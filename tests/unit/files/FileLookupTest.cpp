#include "files/FileLookup.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace QeltEngine;

namespace {

// What a hostile content folder may put at a content path: a link to a device
// that never ends, a FIFO nobody writes, a folder, and a file larger than
// anything the engine reads whole (sparse: it takes no room). Each gives a row
// naming the file and no content, promptly (a FIFO would otherwise hang).
TEST(FileLookup, HostileContentFilesGiveARowAndNothingToRead) {
    TempFolder dir;
    const std::string root = dir.slash();
    fs::create_symlink("/dev/zero", root + "zero.bin");
    ASSERT_EQ(mkfifo((root + "fifo.bin").c_str(), 0600), 0);
    fs::create_directories(root + "folder.bin");
    TempFolder::write(root + "huge.bin", "");
    fs::resize_file(root + "huge.bin", kMaxWholeFileBytes + 1);
    TempFolder::write(root + "small.bin", "<a/>");

    FileLookup lookup;
    lookup.setRoot(root);
    const auto readWhole = [&lookup](const std::string& name, std::string& text) {
        DataStream* stream = lookup.openFile(name);
        if (!stream) return false;
        const bool read = readWholeStream(stream, text);
        stream->release();
        return read;
    };

    LogBatch log;
    std::string text;
    for (const char* name : {"zero.bin", "fifo.bin", "folder.bin", "huge.bin"})
        EXPECT_FALSE(readWhole(name, text)) << name;
    const std::string rows = log.takeText();
    for (const char* name : {"zero.bin", "fifo.bin", "huge.bin"})
        EXPECT_NE(rows.find(name), std::string::npos) << name;

    ASSERT_TRUE(readWhole("small.bin", text));
    EXPECT_EQ(text, "<a/>");
}

} // namespace
