#include "files/FileLookup.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "support/HostileFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace QeltEngine;

namespace {

// What a hostile content folder may put at a content path
// (support/HostileFiles.h): each gives a row naming the file and no content,
// promptly (a FIFO would otherwise hang).
TEST(FileLookup, HostileContentFilesGiveARowAndNothingToRead) {
    TempFolder dir;
    const std::string root = dir.slash();
    ASSERT_TRUE(writeHostileFiles(root));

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
    for (const std::string& name : hostileFileNames())
        EXPECT_FALSE(readWhole(name, text)) << name;
    const std::string rows = log.takeText();
    for (const char* name : {"zero.bin", "fifo.bin", "huge.bin"})
        EXPECT_NE(rows.find(name), std::string::npos) << name;

    ASSERT_TRUE(readWhole("small.bin", text));
    EXPECT_EQ(text, "<a/>");
}

} // namespace
