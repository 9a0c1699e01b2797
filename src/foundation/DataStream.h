#pragma once
#include "foundation/RefCounted.h"
#include "foundation/RegularFile.h"
#include <cstdint>
#include <cstdio>
#include <string>

namespace QeltEngine {

// A named, reference-counted byte stream. Every file the engine reads comes
// through one of these, so decoders and parsers never care where bytes live.
// Sizes and positions are 32-bit.
class DataStream : public RefCounted {
public:
    explicit DataStream(const std::string& name) : m_name(name) {}
    ~DataStream() override = default;

    const std::string& getName() const { return m_name; }

    virtual bool isOpen() const = 0;
    virtual uint32_t getSize() const = 0;
    // Bytes copied into buffer: fewer than count near the end, 0 at the end,
    // -1 on an error of the package library.
    virtual int32_t read(void* buffer, uint32_t count) = 0;
    // Absolute position from the start; true on success.
    virtual bool seek(uint32_t position) = 0;
    virtual uint32_t tell() const = 0;
    // Lets go of the operating system's handle while nobody reads (a stopped
    // video keeps its decoder, not its file): the next read opens the file
    // again and goes on where the stream was. Streams without a handle of
    // their own keep what they have.
    virtual void releaseHandle() {}

protected:
    std::string m_name;
};

// A loose file on disk. Owns the C stream and closes it.
class FileDataStream : public DataStream {
public:
    FileDataStream(FILE* file, const std::string& name);
    ~FileDataStream() override;

    // Opens path for binary reading; null when it can't be opened.
    static FileDataStream* open(const std::string& path);

    bool isOpen() const override { return m_file != nullptr || m_released; }
    uint32_t getSize() const override { return m_size; }
    // A file gone or no longer a regular file when it is opened again reads
    // as an error (-1), after one Error row naming it.
    int32_t read(void* buffer, uint32_t count) override;
    bool seek(uint32_t position) override;
    uint32_t tell() const override;
    void releaseHandle() override;

private:
    bool reopen();

    FILE* m_file;
    uint32_t m_size = 0;
    // The handle was let go; the position to go on from.
    bool m_released = false;
    uint32_t m_releasedAt = 0;
    bool m_reopenFailed = false;
};

// A block of memory owned by someone else, who keeps it alive longer than
// the stream.
class MemoryDataStream : public DataStream {
public:
    MemoryDataStream(const void* data, uint32_t size);

    bool isOpen() const override { return true; }
    uint32_t getSize() const override { return m_size; }
    int32_t read(void* buffer, uint32_t count) override;
    bool seek(uint32_t position) override { m_position = position; return true; }
    uint32_t tell() const override { return m_position; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};

// Reads getSize() bytes from the stream's current position. A short or failed
// read is a failure, and so is a stream longer than maxBytes: an Error row,
// false, and `out` left empty (never a zero-padded buffer passed off as the
// content). The default is the largest file read whole (RegularFile.h).
bool readWholeStream(DataStream* stream, std::string& out, uint64_t maxBytes = kMaxWholeFileBytes);
// The same, giving the text; empty on failure.
std::string readWholeStream(DataStream* stream);

} // namespace QeltEngine
