#pragma once
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace QeltTest {

// The fixture clips show one solid colour per frame, in this order.
struct Rgb { int r, g, b; };
const Rgb kClipColours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}, {0, 0, 0}};
const int kClipFrames = 6;

inline std::string fixturePath(const std::string& name) { return std::string(QELT_TEST_FIXTURES) + "/video/" + name; }

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The index of the clip colour closest to the pixel, -1 when none is near.
inline int clipColourIndex(const uint8_t* p) {
    for (int i = 0; i < kClipFrames; ++i) {
        const Rgb& c = kClipColours[i];
        if (std::abs(p[0] - c.r) <= 24 && std::abs(p[1] - c.g) <= 24 && std::abs(p[2] - c.b) <= 24) return i;
    }
    return -1;
}

// A resource folder holding copies of the fixture clips (and whatever a test
// writes beside them).
class VideoFolder {
public:
    VideoFolder() {
        for (const char* name : {"colours.webm", "colours-alpha.webm", "colours-sound.webm", "colours.ogv",
                                 "colours-sound.ogv"})
            writeBytes(folder.slash() + name, readBytes(fixturePath(name)));
        QeltEngine::ResourceManager::getInstance()->closeDataPackage();
        QeltEngine::ResourceManager::getInstance()->setResourceRoot(folder.slash());
    }
    std::string path(const std::string& name) const { return folder.slash() + name; }
    TempFolder folder;
};

} // namespace QeltTest
