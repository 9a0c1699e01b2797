#include "unit/fuzz/FuzzTargets.h"

#include "foundation/DataStream.h"
#include "media/OggVideoDecoder.h"
#include "media/WebmVideoDecoder.h"
#include "platform/audio/AudioSource.h"
#include "foundation/Log.h"
#include "resources/BitmapFont.h"
#include "resources/FreeTypeFont.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "resources/XMLDocument.h"
#include "scene/CompositionScriptScan.h"
#include "scene/ParticleDescriptor.h"
#include "scene3d/QeltModel.h"
#include "script/StringManager.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace QeltEngine;

namespace QeltFuzz {

namespace {

// A stream over the bytes; the rows the parsers write are gathered and
// dropped, so a long run does not fill the log.
struct Input {
    Input(const uint8_t* data, size_t size)
        : stream(size ? data : reinterpret_cast<const uint8_t*>(""), static_cast<uint32_t>(size)) {
        stream.retain();
    }
    LogBatch rows;
    MemoryDataStream stream;
    ~Input() { rows.takeText(); }
};

} // namespace

std::vector<uint8_t> Mutator::mutate(const std::vector<uint8_t>& input) {
    std::vector<uint8_t> out = input;
    static const uint8_t kSpecial[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '<', '>', '"', '&', '=', '\n', '9'};
    const int edits = 1 + static_cast<int>(below(8));
    for (int e = 0; e < edits; ++e) {
        const size_t at = below(out.size() + 1);
        switch (below(7)) {
        case 0:
            if (!out.empty()) out[below(out.size())] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1:
            if (!out.empty()) out[below(out.size())] = kSpecial[below(sizeof kSpecial)];
            break;
        case 2: out.resize(at); break;
        case 3: {
            const size_t n = std::min<size_t>(below(64) + 1, out.size() - std::min(at, out.size()));
            out.erase(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n));
            break;
        }
        case 4: {
            if (out.empty()) break;
            const size_t from = below(out.size());
            const size_t n = std::min<size_t>(below(256) + 1, out.size() - from);
            std::vector<uint8_t> run(out.begin() + static_cast<long>(from), out.begin() + static_cast<long>(from + n));
            const size_t times = 1 + below(4);
            for (size_t t = 0; t < times; ++t) out.insert(out.begin() + static_cast<long>(at), run.begin(), run.end());
            break;
        }
        case 5: {
            // A 32-bit value set to an extreme, for sizes and counts.
            if (out.size() < 4) break;
            const size_t p = below(out.size() - 3);
            const uint32_t values[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 16384, 65535};
            const uint32_t v = values[below(7)];
            std::memcpy(&out[p], &v, 4);
            break;
        }
        default: out.insert(out.begin() + static_cast<long>(at), static_cast<uint8_t>(next())); break;
        }
    }
    return out;
}

namespace {

struct PngOutcome {
    std::unique_ptr<uint8_t[]> pixels;
    TextureSize image{}, texture{};
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    std::string rows;

    std::string describe() const {
        char text[128];
        std::snprintf(text, sizeof text, "%s %ux%u in %ux%u, format %d, %u bytes", pixels ? "picture" : "nothing",
                      image.width, image.height, texture.width, texture.height, static_cast<int>(format), memory);
        return text + ("; rows:\n" + rows);
    }
};

PngOutcome decodePngThrough(bool engine, const uint8_t* data, size_t size) {
    Input in(data, size);
    PngOutcome o;
    o.pixels.reset(engine ? decodePngImage(&in.stream, o.image, o.texture, o.format, o.memory)
                          : decodePngImageWithLibpng(&in.stream, o.image, o.texture, o.format, o.memory));
    o.rows = in.rows.takeText();
    return o;
}

// The engine's decoder (its direct path first) and libpng alone must agree
// on every file: result, sizes, pixels and rows. A difference aborts, so the
// fuzzer keeps the file.
void decodePng(const uint8_t* data, size_t size) {
    const PngOutcome engine = decodePngThrough(true, data, size), libpng = decodePngThrough(false, data, size);
    const std::string seen = engine.describe(), expected = libpng.describe();
    const bool samePixels = !engine.pixels || !libpng.pixels ||
                            std::memcmp(engine.pixels.get(), libpng.pixels.get(), engine.memory) == 0;
    if (seen == expected && samePixels) return;
    std::fprintf(stderr, "The PNG decoder and libpng alone differ on a file of %zu bytes.\nEngine: %s\nlibpng: %s\n%s",
                 size, seen.c_str(), expected.c_str(), samePixels ? "" : "The pixels differ.\n");
    std::abort();
}

// Sets every whole chunk's CRC right; true when one changed.
bool fixChunkCrcs(std::vector<uint8_t>& png) {
    bool changed = false;
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint8_t* p = &png[pos];
        const uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (length > png.size() - pos - 12) break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, p + 4, length + 4));
        uint8_t* at = &png[pos + 8 + length];
        const uint8_t want[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        if (std::memcmp(at, want, 4) != 0) {
            std::memcpy(at, want, 4);
            changed = true;
        }
        pos += 12 + static_cast<size_t>(length);
    }
    return changed;
}

} // namespace

// The file as given, then with its chunks' CRCs made right, so that changes
// inside the image data reach the inflate and the row filters; each through
// both decoders.
void fuzzPng(const uint8_t* data, size_t size) {
    decodePng(data, size);
    std::vector<uint8_t> fixed(data, data + size);
    if (fixChunkCrcs(fixed)) decodePng(fixed.data(), fixed.size());
}

void fuzzJpeg(const uint8_t* data, size_t size) {
    Input in(data, size);
    TextureSize image{}, texture{};
    uint32_t memory = 0;
    // Pictures beyond a few megapixels only cost time here.
    if (size >= 10 && data[0] == 0xFF && data[1] == 0xD8) {
        for (size_t i = 2; i + 8 < size; ++i)
            if (data[i] == 0xFF && (data[i + 1] & 0xF0) == 0xC0 && data[i + 1] != 0xC4 && data[i + 1] != 0xCC) {
                const uint32_t h = (data[i + 5] << 8) | data[i + 6], w = (data[i + 7] << 8) | data[i + 8];
                if (static_cast<uint64_t>(w) * h > (4u << 20)) return;
                break;
            }
    }
    delete[] decodeJpegImage(&in.stream, image, texture, (size & 1) != 0, memory);
}

void fuzzZip(const uint8_t* data, size_t size) {
    LogBatch rows;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(size ? data : nullptr, size, 0, &error);
    if (!source) return;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        zip_error_fini(&error);
        rows.takeText();
        return;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        if (DataStream* stream = ResourceManager::getInstance()->openPackageEntry(archive, name)) {
            uint8_t buffer[4096];
            for (int reads = 0; reads < 256 && stream->read(buffer, sizeof buffer) > 0; ++reads) {
            }
            stream->release();
        }
    }
    zip_close(archive);
    zip_error_fini(&error);
    rows.takeText();
}

void fuzzXml(const uint8_t* data, size_t size) {
    Input in(data, size);
    XMLDocument document("fuzz");
    if (document.LoadFromStream(&in.stream)) document.GetRoot()->GetString("");
}

void fuzzFnt(const uint8_t* data, size_t size) {
    Input in(data, size);
    static RefPtr<Texture> page = ResourceManager::getInstance()->createTexture(" fuzz page", 4, 4, TPF_RGBA);
    RefPtr<BitmapFont> font(new BitmapFont("fuzz.fnt", "fuzz.fnt"));
    if (font->loadFromStream(&in.stream, page.get()))
        for (uint16_t c : {uint16_t('A'), uint16_t('?'), uint16_t(0), uint16_t(0xFFFF)}) font->getGlyph(c);
}

void fuzzTtf(const uint8_t* data, size_t size) {
    Input in(data, size);
    RefPtr<FreeTypeFont> font(new FreeTypeFont("fuzz.ttf", "fuzz.ttf"));
    if (!font->loadFromStream(&in.stream, nullptr)) return;
    font->setSize(24, (size & 1) ? 2.0f : 0.0f);
    for (uint16_t c : {uint16_t('A'), uint16_t('g'), uint16_t(0x4E00), uint16_t(0xFFFD)}) font->getGlyph(c);
    font->getSpaceWidth();
}

void fuzzParticles(const uint8_t* data, size_t size) {
    LogBatch rows;
    ParticleDescriptor d = ParticleDescriptor::fromBytes(data, size);
    uint8_t out[ParticleDescriptor::kFileSize];
    d.toBytes(out);
    rows.takeText();
}

void fuzzStrings(const uint8_t* data, size_t size) {
    LogBatch rows;
    StringManager::getInstance()->parseStrings(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt");
    rows.takeText();
}

void fuzzModel(const uint8_t* data, size_t size) {
    LogBatch rows;
    QeltModel::setEcho(false);
    QeltModel model;
    QeltModel::parseModel(data, size, "Data/3D/fuzz.bin", model, nullptr);
    rows.takeText();
}

void fuzzAnimation(const uint8_t* data, size_t size) {
    LogBatch rows;
    QeltModel::setEcho(false);
    QeltModel model;
    QeltModel::parseAnimation(data, size, model, nullptr);
    rows.takeText();
}

namespace {

// The video decoders open their files by name through the resource manager:
// each input is written to a folder made for the run (removed at exit) and
// made the resource root.
const std::string& videoFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qelt-fuzz-video-XXXXXX";
        const char* made = mkdtemp(pattern);
        return made ? std::string(made) + "/" : std::string("./");
    }();
    static const bool cleaned = std::atexit([] { std::filesystem::remove_all(videoFolder()); }) == 0;
    (void)cleaned;
    return folder;
}

class VideoInput {
public:
    VideoInput(const uint8_t* data, size_t size, const char* name) : m_name(name) {
        ResourceManager::getInstance()->setResourceRoot(videoFolder());
        if (FILE* file = std::fopen((videoFolder() + m_name).c_str(), "wb")) {
            if (size) std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
    }
    ~VideoInput() { std::remove((videoFolder() + m_name).c_str()); }
    const char* name() const { return m_name; }

private:
    const char* m_name;
};

void playVideo(VideoDecoder& decoder, const VideoInput& input, size_t size) {
    LogBatch rows;
    decoder.setLooped((size & 1) != 0);
    decoder.setAlphaChannel((size & 2) != 0);
    if (decoder.open(input.name())) {
        const int extent[2] = {std::max(1, std::min(decoder.getWidth(), 256)),
                               std::max(1, std::min(decoder.getHeight(), 256))};
        unsigned char* rgba = nullptr;
        for (int i = 0; i < 12; ++i) decoder.getFrameRGBA(&rgba, extent);
        VideoFramePlanes planes;
        decoder.decodeNextFrame(&planes);
        decoder.seek(0.5f);
        decoder.getDuration();
        decoder.decodeLastFrame();
        decoder.getFrameRGBA(&rgba, extent);
        decoder.rewind();
        decoder.close();
    }
    rows.takeText();
}

} // namespace

void fuzzWebm(const uint8_t* data, size_t size) {
    VideoInput input(data, size, "fuzz.webm");
    WebmVideoDecoder decoder;
    playVideo(decoder, input, size);
}

void fuzzOggVideo(const uint8_t* data, size_t size) {
    VideoInput input(data, size, "fuzz.ogv");
    OggVideoDecoder decoder;
    playVideo(decoder, input, size);
}

namespace {

void decodeAudio(const uint8_t* data, size_t size) {
    int error = 0;
    AudioLibrary::AudioSource::decodeAll(size ? data : reinterpret_cast<const uint8_t*>(""), size, error);
}

} // namespace

void fuzzOggVorbis(const uint8_t* data, size_t size) { decodeAudio(data, size); }

void fuzzWav(const uint8_t* data, size_t size) { decodeAudio(data, size); }

void fuzzCompositionScripts(const uint8_t* data, size_t size) {
    CompositionScriptScan::findTopLevelBuilders(std::string(reinterpret_cast<const char*>(data), size));
}

} // namespace QeltFuzz
