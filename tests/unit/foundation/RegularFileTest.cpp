#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include "resources/XMLDocument.h"
#include "scene3d/QeltModel.h"
#include "support/HostileFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace QeltEngine;

namespace {

// Every reader of whole files against what a hostile content folder may put
// where a file is read (support/HostileFiles.h).
class WholeFileReaders : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.slash();
        ASSERT_TRUE(writeHostileFiles(root));
    }
    TempFolder dir;
    std::string root;
    const std::vector<std::string>& hostile = hostileFileNames();
};

TEST_F(WholeFileReaders, OnlyRegularFilesOfBoundedSizeAreRead) {
    std::string text, why;
    EXPECT_TRUE(readRegularFile(root + "small.bin", 100, text, why));
    EXPECT_EQ(text, "<a/>");
    EXPECT_FALSE(readRegularFile(root + "small.bin", 3, text, why));
    EXPECT_NE(why.find("larger than 3 bytes"), std::string::npos);
    EXPECT_TRUE(text.empty());
    for (const std::string& name : hostile) {
        EXPECT_FALSE(readRegularFile(root + name, kMaxWholeFileBytes, text, why)) << name;
        EXPECT_EQ(openRegularFile(root + name, kMaxWholeFileBytes, why), nullptr) << name;
    }
    EXPECT_FALSE(readRegularFile(root + "missing.bin", 100, text, why));
    EXPECT_EQ(why, "the file does not exist");
}

// Each reader of whole files, given each hostile file: a row naming the file
// and the empty result, promptly (a FIFO would otherwise hang the test).
TEST_F(WholeFileReaders, EveryReaderRefusesDevicesFifosAndHugeFiles) {
    // namesFile: whether the refusal's row names the file (a plain stream
    // is opened without a row; its reader writes one).
    const struct {
        const char* reader;
        bool namesFile;
        std::function<bool(const std::string&)> read;
    } readers[] = {
        {"model", true, [](const std::string& path) { QeltModel m; return QeltModel::load(path, m); }},
        {"animation", true, [](const std::string& path) { QeltModel m; return QeltModel::loadAnimation(path, m); }},
        {"XML file (players, states)", true, [](const std::string& path) { XMLDocument d("Players"); return d.Load(path); }},
        {"plain stream", false, [](const std::string& path) {
             RefPtr<FileDataStream> stream(FileDataStream::open(path));
             return stream.get() && stream->getSize() > 0 && stream->getSize() <= kMaxWholeFileBytes;
         }},
    };
    for (const auto& reader : readers) {
        LogBatch log;
        for (const std::string& name : hostile) EXPECT_FALSE(reader.read(root + name)) << reader.reader << ": " << name;
        const std::string rows = log.takeText();
        if (reader.namesFile) {
            for (const char* name : {"zero.bin", "fifo.bin", "huge.bin"})
                EXPECT_NE(rows.find(name), std::string::npos) << reader.reader << " names " << name;
        }
    }
}

} // namespace
