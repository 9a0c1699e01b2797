/*
 * Reads a stored entry with pread at dataOffset plus its own position, clamped to the entry's
 * size, under the package lock.
 */
#include "foundation/PackageRawDataStream.h"
#include <unistd.h>

namespace QeltEngine {

PackageRawDataStream::PackageRawDataStream(FILE* archive, uint32_t size, uint32_t dataOffset,
                                           const std::string& name, std::mutex& packageLock)
    : DataStream(name), m_archive(archive), m_size(size), m_dataOffset(dataOffset),
      m_packageLock(packageLock) {}

int32_t PackageRawDataStream::read(void* buffer, uint32_t count) {
    // seek accepts any position, so one at or past the size reads 0 bytes.
    if (!m_archive || m_position >= m_size || count == 0) return 0;
    uint32_t left = m_size - m_position;
    // Example: with size 100 and position 90, a request for 50 bytes reads 10.
    if (count > left) count = left;
    std::lock_guard<std::mutex> guard(m_packageLock);
    // pread leaves the file position alone, so nothing has to be put back.
    int fd = fileno(m_archive);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    // pread may return fewer bytes than asked, so the loop continues until count is met or the
    // file ends.
    while (done < count) {
        ssize_t got = pread(fd, out + done, count - done,
                            static_cast<off_t>(m_dataOffset) + m_position + done);
        if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
        // The file ending before the entry's size stops the loop with a short count.
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    m_position += done;
    return static_cast<int32_t>(done);
}

} // namespace QeltEngine
