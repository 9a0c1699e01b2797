#pragma once
#include "foundation/DataStream.h"
#include <mutex>

struct zip_file;

namespace QeltEngine {

// An entry of the zip data package read through libzip (compressed or
// encrypted entries). libzip's archive handle is shared by every thread that
// reads the package, so each read and the closing take the package lock.
// Entries cannot be repositioned: seek fails and tell stays 0.
class PackageDataStream : public DataStream {
public:
    PackageDataStream(zip_file* entry, uint32_t size, const std::string& name,
                      std::mutex& packageLock);
    ~PackageDataStream() override;

    bool isOpen() const override { return m_entry != nullptr; }
    uint32_t getSize() const override { return m_size; }
    int32_t read(void* buffer, uint32_t count) override;
    bool seek(uint32_t) override { return false; }
    uint32_t tell() const override { return 0; }

private:
    zip_file* m_entry;
    uint32_t m_size;
    std::mutex& m_packageLock;
};

} // namespace QeltEngine
