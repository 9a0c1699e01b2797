#pragma once
#include "foundation/DataStream.h"
#include <mutex>

namespace QeltEngine {

// A stored (uncompressed, unencrypted) entry of the zip data package, read in
// place from the package file. The file belongs to the package; each stream
// keeps its own position and reads at an absolute offset, so streams of the
// same package never disturb each other or the file's own position.
class PackageRawDataStream : public DataStream {
public:
    PackageRawDataStream(FILE* archive, uint32_t size, uint32_t dataOffset,
                         const std::string& name, std::mutex& packageLock);
    ~PackageRawDataStream() override = default;

    bool isOpen() const override { return m_archive != nullptr; }
    uint32_t getSize() const override { return m_size; }
    int32_t read(void* buffer, uint32_t count) override;
    bool seek(uint32_t position) override { m_position = position; return true; }
    uint32_t tell() const override { return m_position; }

private:
    FILE* m_archive;
    uint32_t m_size;
    uint32_t m_dataOffset;
    uint32_t m_position = 0;
    std::mutex& m_packageLock;
};

} // namespace QeltEngine
