#pragma once
#include "foundation/Log.h"
#include "resources/ResourceManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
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


// ---- damaged headers, written or patched by the tests -------------------------

// One EBML element: its id as written (with its length marker), an 8-byte size.
inline std::vector<uint8_t> ebml(uint32_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0) out.push_back(static_cast<uint8_t>(id >> shift));
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(body.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> ebmlUint(uint32_t id, uint32_t value) {
    return ebml(id, {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                     static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

inline std::vector<uint8_t> ebmlText(uint32_t id, const std::string& text) {
    return ebml(id, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A WebM of one track and one frame. A video track declares width x height;
// its frame is a VP8 key frame header giving keyWidth x keyHeight (or, with
// keyFrame false, an inter frame, which gives no size), then zeros.
inline std::vector<uint8_t> makeWebm(bool video, uint32_t width, uint32_t height, int keyWidth, int keyHeight,
                                     bool keyFrame = true) {
    const auto header = ebml(0x1A45DFA3, joined({ebmlText(0x4282, "webm"), ebmlUint(0x4287, 2), ebmlUint(0x4285, 2)}));
    const auto info = ebml(0x1549A966, ebmlUint(0x2AD7B1, 1000000));
    const auto track = ebml(
        0xAE, joined({ebmlUint(0xD7, 1), ebmlUint(0x73C5, 1), ebmlUint(0x83, video ? 1 : 2),
                      ebmlText(0x86, video ? "V_VP8" : "A_VORBIS"),
                      video ? ebml(0xE0, joined({ebmlUint(0xB0, width), ebmlUint(0xBA, height)}))
                            : ebml(0xE1, ebmlUint(0x9F, 1))}));
    std::vector<uint8_t> frame = {static_cast<uint8_t>(keyFrame ? 0x10 : 0x11), 0x02, 0x00, 0x9d, 0x01, 0x2a,
                                  static_cast<uint8_t>(keyWidth), static_cast<uint8_t>((keyWidth >> 8) & 0x3f),
                                  static_cast<uint8_t>(keyHeight), static_cast<uint8_t>((keyHeight >> 8) & 0x3f)};
    frame.resize(64, 0);
    std::vector<uint8_t> block = {0x81, 0x00, 0x00, 0x80};
    block.insert(block.end(), frame.begin(), frame.end());
    const auto cluster = ebml(0x1F43B675, joined({ebmlUint(0xE7, 0), ebml(0xA3, block)}));
    return joined({header, ebml(0x18538067, joined({info, ebml(0x1654AE6B, track), cluster}))});
}

// Recomputes the checksum of every Ogg page, after a patch.
inline void fixOggChecksums(std::vector<uint8_t>& d) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i << 24;
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
        table[i] = r;
    }
    size_t p = 0;
    while (p + 27 <= d.size() && std::memcmp(&d[p], "OggS", 4) == 0) {
        const size_t segments = d[p + 26];
        if (p + 27 + segments > d.size()) return;
        size_t length = 27 + segments;
        for (size_t i = 0; i < segments; ++i) length += d[p + 27 + i];
        if (p + length > d.size()) return;
        std::memset(&d[p + 22], 0, 4);
        uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xff) ^ d[p + i]];
        for (int i = 0; i < 4; ++i) d[p + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        p += length;
    }
}

// A copy of a Theora clip whose identification header is changed by edit
// (given the header's bytes, from its 0x80 "theora" on).
inline std::vector<uint8_t> patchTheoraHeader(const std::vector<uint8_t>& clip,
                                              const std::function<void(uint8_t*)>& edit) {
    std::vector<uint8_t> out = clip;
    static const uint8_t kId[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    auto at = std::search(out.begin(), out.end(), std::begin(kId), std::end(kId));
    if (at == out.end()) return out;
    edit(&*at);
    fixOggChecksums(out);
    return out;
}

// Theora frame and picture sizes, big-endian in the identification header.
inline void setTheoraSizes(uint8_t* h, int frameWidth, int frameHeight, int pictureWidth, int pictureHeight) {
    h[10] = static_cast<uint8_t>((frameWidth / 16) >> 8);
    h[11] = static_cast<uint8_t>(frameWidth / 16);
    h[12] = static_cast<uint8_t>((frameHeight / 16) >> 8);
    h[13] = static_cast<uint8_t>(frameHeight / 16);
    for (int i = 0; i < 3; ++i) {
        h[14 + i] = static_cast<uint8_t>(pictureWidth >> (16 - 8 * i));
        h[17 + i] = static_cast<uint8_t>(pictureHeight >> (16 - 8 * i));
    }
    h[20] = h[21] = 0;
}

} // namespace QeltTest
