/*
 * Implements the disk and memory streams and the whole-stream reader. A file stream learns its
 * size once, when it is made, and reads through its C stream. It may let its handle go and reopen
 * the same path at the saved position on the next read; meanwhile seek and tell work on that saved
 * position. readWholeStream sizes its buffer from getSize and calls read until the buffer is full
 * or a read yields nothing.
 */
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/RegularFile.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

namespace QeltEngine {

FileDataStream::FileDataStream(FILE* file, const std::string& name)
    : DataStream(name), m_file(file) {
    if (!m_file) return;
    // A regular file's size is in its status (the file comes freshly opened,
    // at its start): seeking to the end and back would make the C library
    // read the file's last block only to drop it again, on every texture the
    // loader opens.
    struct stat info {};
    if (fstat(fileno(m_file), &info) == 0 && S_ISREG(info.st_mode)) {
        // Sizes past 4 GiB are clamped to UINT32_MAX because every position here is 32-bit; an
        // empty file keeps size 0.
        if (info.st_size > 0) m_size = static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
        return;
    }
    // ftello keeps files between 2 and 4 GiB sized right.
    if (fseeko(m_file, 0, SEEK_END) == 0) {
        off_t end = ftello(m_file);
        if (end > 0) m_size = static_cast<uint32_t>(std::min<off_t>(end, UINT32_MAX));
    }
    // Rewinds even when seeking to the end failed, so reads start at byte 0.
    fseeko(m_file, 0, SEEK_SET);
}

FileDataStream::~FileDataStream() {
    if (m_file) fclose(m_file);
}

FileDataStream* FileDataStream::open(const std::string& path) {
    // Streams are read piecewise: any size, but only a regular file.
    std::string why;
    FILE* file = openRegularFile(path, UINT64_MAX, why);
    if (!file) return nullptr;
    return new FileDataStream(file, path);
}

void FileDataStream::releaseHandle() {
    if (!m_file) return;
    const off_t at = ftello(m_file);
    // A failed ftello saves 0, so the next read starts from the file's beginning.
    m_releasedAt = at < 0 ? 0 : static_cast<uint32_t>(std::min<off_t>(at, UINT32_MAX));
    fclose(m_file);
    m_file = nullptr;
    m_released = true;
}

bool FileDataStream::reopen() {
    std::string why;
    FILE* file = openRegularFile(m_name, UINT64_MAX, why);
    // As in open, only a regular file is reopened, and the saved position is restored before any
    // read.
    if (file && fseeko(file, static_cast<off_t>(m_releasedAt), SEEK_SET) != 0) {
        fclose(file);
        file = nullptr;
        why = "it can't be read from where it was";
    }
    if (!file) {
        // Once: a reader may try again and again before it gives up.
        if (!m_reopenFailed) Log::writeError("File '%s' can't be opened again: %s.", m_name.c_str(), why.c_str());
        m_reopenFailed = true;
        return false;
    }
    m_file = file;
    m_released = false;
    m_reopenFailed = false;
    return true;
}

int32_t FileDataStream::read(void* buffer, uint32_t count) {
    if (count == 0) return 0;
    if (m_released && !reopen()) return -1;
    if (!m_file) return 0;
    // Clamped so the byte count returned always fits int32_t; a larger request simply becomes a
    // short read.
    count = std::min<uint32_t>(count, INT32_MAX);
    size_t got = fread(buffer, 1, count, m_file);
    if (got < count && ferror(m_file)) {
        clearerr(m_file);
        // A read error after some bytes arrived still returns those bytes; the error shows as -1
        // only when nothing was read.
        if (got == 0) return -1;
    }
    return static_cast<int32_t>(got);
}

bool FileDataStream::seek(uint32_t position) {
    if (m_released) {
        // Where the next read opens it.
        m_releasedAt = position;
        return true;
    }
    if (!m_file) return false;
    return fseeko(m_file, static_cast<off_t>(position), SEEK_SET) == 0;
}

uint32_t FileDataStream::tell() const {
    if (m_released) return m_releasedAt;
    if (!m_file) return 0;
    off_t position = ftello(m_file);
    return position < 0 ? 0 : static_cast<uint32_t>(position);
}

MemoryDataStream::MemoryDataStream(const void* data, uint32_t size)
    : DataStream("(memory)"), m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

int32_t MemoryDataStream::read(void* buffer, uint32_t count) {
    // A position seeked past the end reads as the end and copies nothing.
    if (m_position >= m_size || !m_data) return 0;
    // Takes the smallest of the request, what is left and INT32_MAX: with size 10, position 8 and
    // count 5 it copies 2 bytes.
    uint32_t n = std::min<uint32_t>({count, m_size - m_position, static_cast<uint32_t>(INT32_MAX)});
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return static_cast<int32_t>(n);
}

bool readWholeStream(DataStream* stream, std::string& out, uint64_t maxBytes) {
    out.clear();
    if (!stream || !stream->isOpen()) {
        Log::writeError("Can't read stream '%s': it is not open.",
                        stream ? stream->getName().c_str() : "(null)");
        return false;
    }
    const uint32_t size = stream->getSize();
    if (size > maxBytes) {
        Log::writeError("Can't read stream '%s': its %u bytes are more than the %llu a file read whole may hold.",
                        stream->getName().c_str(), size, static_cast<unsigned long long>(maxBytes));
        return false;
    }
    std::string text(size, '\0');
    uint32_t total = 0;
    while (total < size) {
        int32_t got = stream->read(&text[total], size - total);
        // A 0 or -1 stops the loop, and the shortfall check below turns it into a failure.
        if (got <= 0) break;
        total += static_cast<uint32_t>(got);
    }
    if (total < size) {
        Log::writeError("Can't read stream '%s': got %u of %u bytes.",
                        stream->getName().c_str(), total, size);
        return false;
    }
    // Swapped in only on success, so `out`, cleared at the start, stays empty on every failure.
    out.swap(text);
    return true;
}

std::string readWholeStream(DataStream* stream) {
    std::string out;
    readWholeStream(stream, out);
    return out;
}

} // namespace QeltEngine
