#pragma once
#include <webm/reader.h>

#include <cstdint>

namespace QeltEngine {

class DataStream;

// The WebM parser's byte source over an engine stream: sequential reads for
// the parser, and positioned reads of whole frames for the decoder.
class MkvReaderEx : public webm::Reader {
public:
    MkvReaderEx() = default;
    MkvReaderEx(const MkvReaderEx&) = delete;
    MkvReaderEx& operator=(const MkvReaderEx&) = delete;
    ~MkvReaderEx() override;

    // 0 when the resource was found; -1 for a null path, a missing resource
    // or while a stream is still held.
    int Open(const char* path);
    // Releases the held stream, if any.
    void Close();
    bool isOpen() const { return m_stream != nullptr; }
    // The held stream lets go of its file until it is read again.
    void releaseFile();

    // len bytes from pos into buf: 0 when all of them were read, -1 otherwise
    // (negative arguments, a failed seek, a short or failed read).
    int Read(int64_t pos, long len, unsigned char* buf);
    // Each non-null pointer receives the stream's size; -1 without a stream.
    int Length(int64_t* total, int64_t* available);

    // Sequential access from the start, for the parser.
    webm::Status Read(std::size_t num_to_read, std::uint8_t* buffer, std::uint64_t* num_actually_read) override;
    webm::Status Skip(std::uint64_t num_to_skip, std::uint64_t* num_actually_skipped) override;
    std::uint64_t Position() const override { return m_position; }

private:
    DataStream* m_stream = nullptr;
    std::uint64_t m_position = 0;
};

} // namespace QeltEngine
