// Texture loading throughput, in textures per second, of PNG files around
// 256x256 (most sides not powers of two):
// - libpng alone, one thread: each file read and decoded to RGBA rows into
//   one reused buffer, nothing else (the reference);
// - the engine's decoder alone, one thread: the direct path (libdeflate and
//   our own row filters) for plain 8-bit RGB/RGBA files, libpng for the rest;
// - the engine, as the game loads textures: queued requests, decoded on the
//   resource manager's loader thread (decode, edge padding, alpha mask) while
//   the main thread's postload pass uploads the finished ones to OpenGL
//   (glFinish included), with non-power-of-two textures on and off.
// Rounds alternate between them and each figure is the best round, so a
// busy machine slows all alike. The libspng line (bench-only dependency,
// libspng-dev) is printed when it was found at configure time.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench/texture_loading
// [files] [side] [rounds]. One run (Mesa llvmpipe under Xvfb on the shared
// 8-core build machine, nearly idle; 200 files, 5 rounds):
//   libpng alone, one thread:             2021 textures/s
//   engine decoder alone, one thread:     4342 textures/s
//   libspng alone, one thread:            1506 textures/s
//   loader thread + upload, NPOT on:      3231 textures/s (1.60 of libpng)
//   loader thread + upload, NPOT off:     3052 textures/s
// libpng's writer filters nearly every row of such images with Paeth, whose
// every pixel waits for the one to its left; the direct path undoes two
// Paeth rows side by side, and inflates each file's image data in one call.
// The upload overlaps the decoding.
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "render/opengl/RenderSystemOGL.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "support/HiddenGLWindow.h"

#include <GL/glew.h>
#include <png.h>
#ifdef QELT_BENCH_HAVE_SPNG
#include <spng.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace QeltEngine;

namespace {

bool writePng(const std::string& path, uint32_t w, uint32_t h, uint32_t seed) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(w * 4);
    for (uint32_t y = 0; y < h; ++y) {
        // Smooth gradients with some noise: compresses like real artwork.
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t n = (x * 2654435761u + y * 40503u + seed * 97u) >> 28;
            row[x * 4 + 0] = static_cast<uint8_t>(x + n);
            row[x * 4 + 1] = static_cast<uint8_t>(y + seed);
            row[x * 4 + 2] = static_cast<uint8_t>((x ^ y) + n);
            row[x * 4 + 3] = static_cast<uint8_t>(x < w / 8 ? 0 : 255);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}

// libpng alone: read into RGBA rows, nothing else.
bool decodeWithLibpng(const std::string& path, std::vector<uint8_t>& pixels) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_scale_16(png);
    png_read_update_info(png, info);
    pixels.resize(static_cast<size_t>(w) * h * 4);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y) rows[y] = &pixels[static_cast<size_t>(y) * w * 4];
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return true;
}

#ifdef QELT_BENCH_HAVE_SPNG
// libspng (a bench-only dependency) on the same files, to RGBA8 rows.
bool decodeWithSpng(const std::string& path, std::vector<uint8_t>& pixels) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_file(ctx, file);
    size_t size = 0;
    bool ok = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        pixels.resize(size);
        ok = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    spng_ctx_free(ctx);
    fclose(file);
    return ok;
}
#endif

// The engine's decoder alone (its direct path, libpng for what it leaves),
// each texture's buffer freed at once.
bool decodeWithEngine(const std::string& path) {
    RefPtr<DataStream> stream(FileDataStream::open(path));
    if (!stream) return false;
    TextureSize image, texture;
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    std::unique_ptr<uint8_t[]> pixels(decodePngImage(stream.get(), image, texture, format, memory));
    return pixels != nullptr;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One engine pass: every file requested as a queued load, then the main
// loop's postload pass as often as it takes, until the last upload is done.
double loadWithEngine(ResourceManager* manager, const std::vector<std::string>& names) {
    std::vector<RefPtr<Texture>> textures;
    textures.reserve(names.size());
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : names) textures.push_back(manager->getTexture(name, false));
    while (manager->getLastResourceLoadedNotification()) manager->processLoadedResources();
    manager->processLoadedResources();
    glFinish();
    const double time = seconds(start);
    for (const RefPtr<Texture>& t : textures)
        if (!t->isReady() || t->getOriginalWidth() == 0) return -1;
    return time;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 200;
    const uint32_t side = argc > 2 ? static_cast<uint32_t>(atoi(argv[2])) : 256;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 5;
    Log::setEnabled(false);
    std::string error;
    if (!QeltTest::openHiddenGLWindow("texture bench", 640, 480, &error).engineWindow) {
        fprintf(stderr, "no GL window: %s\n", error.c_str());
        return 1;
    }
    RenderSystemOGL renderSystem;
    renderSystem.init();
    setRenderSystem(&renderSystem);

    std::string pattern = (std::filesystem::temp_directory_path() / "qelt-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::string root = pattern + "/";
    std::filesystem::create_directories(root + "Data/Bench");
    std::vector<std::string> names;
    uint64_t fileBytes = 0;
    for (int i = 0; i < count; ++i) {
        // Mixed sizes around the given side, most of them not powers of two.
        const uint32_t w = side - (i % 5) * 13, h = side - (i % 3) * 29;
        names.push_back("Data/Bench/t" + std::to_string(i) + ".png");
        if (!writePng(root + names.back(), w, h, static_cast<uint32_t>(i))) return 1;
        fileBytes += std::filesystem::file_size(root + names.back());
    }
    printf("%d PNG files around %ux%u RGBA, %.1f MB on disk, best of %d rounds\n", count, side, side,
           fileBytes / 1048576.0, rounds);

    ResourceManager* manager = ResourceManager::getInstance();
    manager->setResourceRoot(root);
    const double none = 1e30;
    double libpngTime = none, spngTime = none, decoderTime = none, engineTime[2] = {none, none};
    std::vector<uint8_t> pixels;
    for (int round = 0; round < rounds; ++round) {
        // libpng alone (the files are in the page cache from writing them).
        auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
            if (!decodeWithLibpng(root + name, pixels)) return 1;
        libpngTime = std::min(libpngTime, seconds(start));
        start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
            if (!decodeWithEngine(root + name)) return 1;
        decoderTime = std::min(decoderTime, seconds(start));
#ifdef QELT_BENCH_HAVE_SPNG
        start = std::chrono::steady_clock::now();
        for (const std::string& name : names)
            if (!decodeWithSpng(root + name, pixels)) return 1;
        spngTime = std::min(spngTime, seconds(start));
#endif
        for (int npot = 1; npot >= 0; --npot) {
            renderSystem.setTextureNonPowerOfTwoSupport(npot != 0);
            const double time = loadWithEngine(manager, names);
            if (time < 0) return 1;
            engineTime[npot] = std::min(engineTime[npot], time);
        }
    }

    printf("libpng alone, one thread:               %8.1f textures/s  (%.3f s)\n", count / libpngTime, libpngTime);
    printf("engine decoder alone, one thread:       %8.1f textures/s  (%.3f s)\n", count / decoderTime, decoderTime);
    if (spngTime < none)
        printf("libspng alone, one thread:              %8.1f textures/s  (%.3f s)\n", count / spngTime, spngTime);
    printf("loader thread + upload, NPOT on:        %8.1f textures/s  (%.3f s)\n", count / engineTime[1],
           engineTime[1]);
    printf("loader thread + upload, NPOT off:       %8.1f textures/s  (%.3f s, padded to powers of two)\n",
           count / engineTime[0], engineTime[0]);
    printf("engine / libpng (NPOT on):              %8.2f\n", libpngTime / engineTime[1]);

    ResourceManager::destroyInstance();
    setRenderSystem(nullptr);
    std::filesystem::remove_all(pattern);
    return 0;
}
