/*
 * Tests the stream types through the DataStream interface: a memory stream read in pieces and
 * sought past its end, a file stream over real temporary files, and a file stream whose handle is
 * released and reopened at the saved position. It also checks readWholeStream against
 * BrokenStream, whose declared size exceeds what it yields or whose reads fail. Failures must
 * leave the output empty and print a row naming the stream.
 */
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "support/OpenDescriptors.h"
#include "support/TempFolder.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fcntl.h>
#include <fstream>

using namespace QeltEngine;

namespace {

// Writes in binary so the byte count matches getSize; the temporary ofstream is flushed and closed
// at the end of the statement, so the file is complete before the path is returned.
std::string writeFile(const TempFolder& dir, const std::string& name, const std::string& content) {
    std::string path = dir.slash() + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A stream that claims more bytes than it can give, or fails outright, as a
// broken package entry does.
class BrokenStream : public DataStream {
public:
    BrokenStream(uint32_t size, uint32_t available, bool fails)
        : DataStream("broken.bin"), m_size(size), m_available(available), m_fails(fails) {}
    bool isOpen() const override { return true; }
    uint32_t getSize() const override { return m_size; }
    int32_t read(void* buffer, uint32_t count) override {
        if (m_fails) return -1;
        // The remaining count shrinks to 0 once m_position reaches m_available; for size 100 and
        // available 60, a read of 100 gives 60 and the next gives 0, which is the short read
        // readWholeStream must catch.
        uint32_t n = std::min(count, m_available - m_position);
        std::memset(buffer, 'x', n);
        m_position += n;
        return static_cast<int32_t>(n);
    }
    // Every seek is refused and tell stays 0.
    bool seek(uint32_t) override { return false; }
    uint32_t tell() const override { return 0; }

private:
    uint32_t m_size, m_available, m_position = 0;
    bool m_fails;
};

} // namespace

TEST(MemoryDataStream, ReadsInPiecesToTheEnd) {
    const char data[] = "0123456789";
    RefPtr<DataStream> s(new MemoryDataStream(data, 10));
    EXPECT_EQ(s->getName(), "(memory)");
    EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(s->getSize(), 10u);
    char buffer[16] = {};
    // Ten bytes read four at a time give 4, 4, 2 and then 0 at the end; the third read leaves "89"
    // in the buffer's first two bytes.
    const int32_t expected[] = {4, 4, 2, 0};
    for (int32_t n : expected) EXPECT_EQ(s->read(buffer, 4), n);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(s->tell(), 10u);

    EXPECT_TRUE(s->seek(3));
    EXPECT_EQ(s->read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "345");
    // The seek succeeds even past the size; the read there gives 0 bytes and tell reports the
    // sought position, 50.
    EXPECT_TRUE(s->seek(50));  // any position is accepted
    EXPECT_EQ(s->read(buffer, 4), 0);
    EXPECT_EQ(s->tell(), 50u);
}

TEST(FileDataStream, SizesSeeksAndReads) {
    TempFolder dir;
    // An empty file, a short one and a 5000-byte one; asking for ten bytes more than the size
    // returns exactly the size.
    for (const std::string& content : {std::string(), std::string("hello, stream"), std::string(5000, 'q')}) {
        SCOPED_TRACE(content.size());
        std::string path = writeFile(dir, "f.bin", content);
        RefPtr<FileDataStream> s(FileDataStream::open(path));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->getName(), path);
        EXPECT_TRUE(s->isOpen());
        EXPECT_EQ(s->getSize(), content.size());
        EXPECT_EQ(s->tell(), 0u);
        std::string got(content.size() + 10, '\0');
        EXPECT_EQ(s->read(&got[0], static_cast<uint32_t>(got.size())), static_cast<int32_t>(content.size()));
        EXPECT_EQ(got.substr(0, content.size()), content);
        EXPECT_EQ(s->read(&got[0], 4), 0);
        EXPECT_TRUE(s->seek(0));
        // Seeking exactly to the end succeeds and leaves nothing more to read.
        EXPECT_TRUE(s->seek(s->getSize()));
        EXPECT_EQ(s->tell(), s->getSize());
        EXPECT_EQ(s->read(&got[0], 4), 0);
    }
    // A missing file gives nullptr rather than a closed stream.
    EXPECT_EQ(FileDataStream::open(dir.slash() + "missing.bin"), nullptr);
}

TEST(FileDataStream, FileIsClosedWithTheLastRelease) {
    TempFolder dir;
    std::string path = writeFile(dir, "a.txt", "abc");
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    int fd = fileno(file);
    // The stream takes over the FILE opened above; the one retain is matched by one release, which
    // is expected to report true as the stream goes and its file is closed.
    FileDataStream* s = new FileDataStream(file, path);
    s->retain();
    EXPECT_TRUE(s->release());
    // The descriptor is free again once the stream is gone.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// A stream let go of its handle holds no descriptor and reads on where it
// was; a file gone meanwhile reads as an error, with one row naming it.
TEST(FileDataStream, AReleasedHandleOpensAgainWhereTheStreamWas) {
    TempFolder dir;
    const std::string path = writeFile(dir, "a.txt", "abcdef");
    RefPtr<DataStream> s(FileDataStream::open(path));
    ASSERT_TRUE(s);
    char got[4] = {};
    ASSERT_EQ(s->read(got, 2), 2);
    // Releasing the handle closes the descriptor but keeps name, size and position, so isOpen,
    // getSize and tell still answer.
    s->releaseHandle();
    EXPECT_EQ(openDescriptorsOn(path), 0);
    EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(s->getSize(), 6u);
    EXPECT_EQ(s->tell(), 2u);
    ASSERT_EQ(s->read(got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "cd");
    // The read reopened the file at position 2, which holds one descriptor again.
    EXPECT_EQ(openDescriptorsOn(path), 1);
    // A seek while released is where the next read starts.
    s->releaseHandle();
    // The seek only records position 1; no descriptor is opened until the next read.
    EXPECT_TRUE(s->seek(1));
    EXPECT_EQ(openDescriptorsOn(path), 0);
    ASSERT_EQ(s->read(got, 3), 3);
    EXPECT_EQ(std::string(got, 3), "bcd");

    s->releaseHandle();
    std::filesystem::remove(path);
    LogBatch rows;
    // Both reads fail, yet only one row is logged while the file stays missing.
    EXPECT_EQ(s->read(got, 1), -1);
    EXPECT_EQ(s->read(got, 1), -1);
    EXPECT_EQ(rows.takeText(), "File '" + path + "' can't be opened again: the file does not exist.\n");
    // Put back, it reads again.
    writeFile(dir, "a.txt", "abcdef");
    // The failed reads did not move the position: after "bcd" from 1 it is 4, so the restored file
    // reads 'e'.
    ASSERT_EQ(s->read(got, 1), 1);
    EXPECT_EQ(got[0], 'e');
}

TEST(ReadWholeStream, WholeContentOrFailure) {
    const char data[] = "line one\nline two\n";
    {
        MemoryDataStream s(data, sizeof(data) - 1);
        std::string out;
        EXPECT_TRUE(readWholeStream(&s, out));
        EXPECT_EQ(out, "line one\nline two\n");
    }
    {
        // A zero-length stream is a success and clears the stale output.
        MemoryDataStream empty(data, 0);
        std::string out = "stale";
        EXPECT_TRUE(readWholeStream(&empty, out));
        EXPECT_EQ(out, "");
    }
    struct Case {
        const char* name;
        uint32_t size, available;
        bool fails;
    };
    // 60 of 100 bytes, a read returning -1, and a 10-byte size with no bytes at all.
    const Case failures[] = {
        {"short read", 100, 60, false},
        {"failed read", 100, 0, true},
        {"nothing there", 10, 0, false},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        BrokenStream s(c.size, c.available, c.fails);
        std::string out = "stale";
        // readWholeStream prints its failure row to stdout, captured here to look for the stream's
        // name.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(readWholeStream(&s, out));
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(out.empty()) << "a zero-padded buffer must not pass for content";
        EXPECT_NE(printed.find("broken.bin"), std::string::npos) << printed;
        BrokenStream again(c.size, c.available, c.fails);
        testing::internal::CaptureStdout();
        // The overload returning the text gives an empty string on the same failures.
        EXPECT_EQ(readWholeStream(&again), "");
        testing::internal::GetCapturedStdout();
    }
    testing::internal::CaptureStdout();
    std::string out;
    // A null stream is refused with false.
    EXPECT_FALSE(readWholeStream(nullptr, out));
    testing::internal::GetCapturedStdout();
}
