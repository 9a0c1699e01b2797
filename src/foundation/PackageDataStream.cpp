/*
 * Wraps an entry libzip has already opened and serializes each zip_fread and the final zip_fclose
 * on the shared package lock.
 */
#include "foundation/PackageDataStream.h"
#include <zip.h>

namespace QeltEngine {

PackageDataStream::PackageDataStream(zip_file* entry, uint32_t size, const std::string& name,
                                     std::mutex& packageLock)
    : DataStream(name), m_entry(entry), m_size(size), m_packageLock(packageLock) {}

PackageDataStream::~PackageDataStream() {
    // A null entry has nothing to close, so the lock is not taken.
    if (!m_entry) return;
    std::lock_guard<std::mutex> guard(m_packageLock);
    zip_fclose(m_entry);
}

int32_t PackageDataStream::read(void* buffer, uint32_t count) {
    if (!m_entry || count == 0) return 0;
    std::lock_guard<std::mutex> guard(m_packageLock);
    zip_int64_t got = zip_fread(m_entry, buffer, count);
    // Any negative libzip result becomes -1. A short count near the entry's end passes through
    // unchanged.
    if (got < 0) return -1;
    return static_cast<int32_t>(got);
}

} // namespace QeltEngine
