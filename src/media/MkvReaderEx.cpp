/*
 * Supplies bytes from a ResourceManager stream in two ways over the same stream. Positioned Read
 * and Length return 0 or -1. The webm::Reader calls Read, Skip and Position advance m_position, a
 * cursor of their own. Positioned reads seek on each call and never touch m_position, so the two
 * styles can interleave. Open must succeed before either is used, and Close or the destructor
 * releases the stream.
 */
#include "media/MkvReaderEx.h"

#include "foundation/DataStream.h"
#include "resources/ResourceManager.h"

#include <algorithm>

namespace QeltEngine {

MkvReaderEx::~MkvReaderEx() { Close(); }

int MkvReaderEx::Open(const char* path) {
    // Opening while a stream is still held fails rather than replacing it, so Close must come
    // first.
    if (!path || m_stream) return -1;
    m_stream = ResourceManager::getInstance()->openFile(path);
    m_position = 0;
    return m_stream ? 0 : -1;
}

void MkvReaderEx::Close() {
    if (m_stream) m_stream->release();
    m_stream = nullptr;
    m_position = 0;
}

void MkvReaderEx::releaseFile() {
    if (m_stream) m_stream->releaseHandle();
}

int MkvReaderEx::Read(int64_t pos, long len, unsigned char* buf) {
    if (!m_stream || pos < 0 || len < 0) return -1;
    if (len == 0) return 0;
    // A range past the end fails as a whole: pos 90 with len 20 on a 100-byte stream returns -1
    // with nothing read.
    if (!buf || pos + len > static_cast<int64_t>(m_stream->getSize())) return -1;
    if (!m_stream->seek(static_cast<uint32_t>(pos))) return -1;
    long done = 0;
    // Loops because one read may deliver fewer bytes than asked. A zero or negative count ends the
    // call with -1.
    while (done < len) {
        const int32_t n = m_stream->read(buf + done, static_cast<uint32_t>(len - done));
        if (n <= 0) return -1;
        done += n;
    }
    return 0;
}

int MkvReaderEx::Length(int64_t* total, int64_t* available) {
    if (!m_stream) return -1;
    if (total) *total = m_stream->getSize();
    if (available) *available = m_stream->getSize();
    return 0;
}

webm::Status MkvReaderEx::Read(std::size_t num_to_read, std::uint8_t* buffer, std::uint64_t* num_actually_read) {
    *num_actually_read = 0;
    if (!m_stream) return webm::Status(webm::Status::kEndOfFile);
    const uint64_t size = m_stream->getSize();
    if (m_position >= size) return webm::Status(webm::Status::kEndOfFile);
    // Clamps to the bytes left: asking for 10 at position 95 of 100 reads 5 and reports
    // kOkPartial.
    const uint64_t wanted = std::min<uint64_t>(num_to_read, size - m_position);
    // Seeks on every call, because a positioned Read in between may have moved the stream.
    if (!m_stream->seek(static_cast<uint32_t>(m_position))) return webm::Status(webm::Status::kEndOfFile);
    const int32_t n = m_stream->read(buffer, static_cast<uint32_t>(wanted));
    if (n <= 0) return webm::Status(webm::Status::kEndOfFile);
    m_position += static_cast<uint64_t>(n);
    *num_actually_read = static_cast<uint64_t>(n);
    return webm::Status(static_cast<std::size_t>(n) == num_to_read ? webm::Status::kOkCompleted
                                                                   : webm::Status::kOkPartial);
}

webm::Status MkvReaderEx::Skip(std::uint64_t num_to_skip, std::uint64_t* num_actually_skipped) {
    *num_actually_skipped = 0;
    if (!m_stream) return webm::Status(webm::Status::kEndOfFile);
    const uint64_t size = m_stream->getSize();
    if (m_position >= size) return webm::Status(webm::Status::kEndOfFile);
    // Only the cursor moves here; the next sequential Read seeks to it.
    const uint64_t n = std::min<uint64_t>(num_to_skip, size - m_position);
    m_position += n;
    *num_actually_skipped = n;
    return webm::Status(n == num_to_skip ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
}

} // namespace QeltEngine
