/*
 * Test doubles and encoders for the resource tests. FakeRenderSystem records every texture's bytes
 * in a map keyed by handle, and ScopedRenderSystem installs it for the length of a test. makePng
 * and makeJpeg produce files through libpng and libjpeg, which report errors by longjmp back to a
 * setjmp point that returns an empty vector. finishLoading drives the resource manager's postload
 * passes until no notification remains.
 */
#pragma once
#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "resources/ResourceManager.h"
#include "support/TempFolder.h"
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <jpeglib.h>
#include <png.h>

namespace QeltTest {

using QeltEngine::TextureSize;

// Stands in for the OpenGL renderer: keeps every texture's bytes so tests can
// read them back.
class FakeRenderSystem : public QeltEngine::RenderSystem {
public:
    // The size and format as given to createTextureHandle, with width × height × bpp(format) bytes
    // of pixels.
    struct TextureRecord {
        uint32_t width = 0, height = 0;
        int format = 0;
        std::vector<uint8_t> pixels;
    };

    // The flag decides whether getTextureSize returns sizes unchanged or rounds them.
    explicit FakeRenderSystem(bool npot) { setTextureNonPowerOfTwoSupport(npot); }

    void createTextureHandle(uint32_t& handle, uint32_t width, uint32_t height, const uint8_t* pixels,
                             int format) override {
        // Handles count up from 1 and are never reused, even after a delete.
        handle = ++m_next;
        TextureRecord& t = textures[handle];
        t.width = width;
        t.height = height;
        t.format = format;
        // A 3 × 2 texture of format 1 holds 18 bytes; it stays zero-filled when no pixels are
        // given.
        const size_t bytes = static_cast<size_t>(width) * height * bpp(format);
        t.pixels.assign(bytes, 0);
        if (pixels) t.pixels.assign(pixels, pixels + bytes);
    }
    void deleteTextureHandle(uint32_t handle) override { textures.erase(handle); ++deleted; }
    TextureSize getTextureSize(const TextureSize& size) override {
        if (isTextureNonPowerOfTwoSupport()) return size;
        return TextureSize{nextPowerOfTwo(size.width), nextPowerOfTwo(size.height)};
    }
    void setTextureData(uint32_t handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                        const uint8_t* pixels, int format) override {
        // at() throws for an unknown handle; source rows are tightly packed, while the record's
        // own width is the stride of the destination.
        TextureRecord& t = textures.at(handle);
        const uint32_t b = bpp(format);
        for (uint32_t row = 0; row < height; ++row)
            std::copy(pixels + row * width * b, pixels + (row + 1) * width * b,
                      t.pixels.begin() + ((y + row) * t.width + x) * b);
        ++uploads;
    }
    void readPixelsFromVRAM(uint32_t handle, int32_t x, int32_t y, int32_t width, int32_t height,
                            uint8_t* out) override {
        // Read-back always copies 4 bytes per pixel, whatever format the record has.
        const TextureRecord& t = textures.at(handle);
        for (int32_t row = 0; row < height; ++row)
            std::copy(t.pixels.begin() + ((y + row) * t.width + x) * 4,
                      t.pixels.begin() + ((y + row) * t.width + x + width) * 4, out + row * width * 4);
    }
    // Format 0 has 4 bytes per pixel, format 1 has 3, and any other format has 1.
    static uint32_t bpp(int format) { return format == 0 ? 4 : format == 1 ? 3 : 1; }

    // Public so tests can inspect: uploads counts setTextureData calls and deleted counts
    // deleteTextureHandle calls.
    std::map<uint32_t, TextureRecord> textures;
    int uploads = 0;
    int deleted = 0;

private:
    uint32_t m_next = 0;
};

// Installs a fake renderer for one test.
class ScopedRenderSystem {
public:
    // The destructor clears the renderer before the member fake is destroyed, so the engine is
    // never left pointing at a dead fake.
    explicit ScopedRenderSystem(bool npot) : fake(npot) { QeltEngine::setRenderSystem(&fake); }
    ~ScopedRenderSystem() { QeltEngine::setRenderSystem(nullptr); }
    FakeRenderSystem fake;
};

// Collects the rows written on this thread while it lives.
class LogCapture {
public:
    std::string text() { return m_batch.takeText(); }

private:
    QeltEngine::LogBatch m_batch;
};

// Binary mode writes the bytes unchanged; write errors are not checked.
inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

struct PngLayout {
    uint32_t width = 2, height = 2;
    int colorType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    bool interlaced = false;
    // PLTE entries, written only when the list is non-empty.
    std::vector<png_color> palette;
    std::vector<uint8_t> trnsAlpha;       // palette transparency
    bool trnsColor = false;               // grey/RGB transparency
    png_color_16 trnsValue = {};
    std::vector<uint8_t> rows;            // packed rows as libpng expects them
};

// libpng's write callback; the io pointer is the vector handed to png_set_write_fn.
inline void pngAppend(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void pngFlush(png_structp) {}

// Encodes rows exactly as given, so every colour type and depth can be made.
inline std::vector<uint8_t> makePng(const PngLayout& layout) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps here on any error, and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngAppend, pngFlush);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!layout.palette.empty())
        png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
    if (!layout.trnsAlpha.empty())
        png_set_tRNS(png, info, layout.trnsAlpha.data(), static_cast<int>(layout.trnsAlpha.size()), nullptr);
    // const_cast only because libpng's setter takes a non-const pointer.
    if (layout.trnsColor) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&layout.trnsValue));
    png_write_info(png, info);
    // The row length comes from the data: a 2 × 2 RGBA image at depth 8 has 16 bytes, so 8 bytes
    // per row.
    const size_t rowBytes = layout.rows.size() / layout.height;
    std::vector<png_bytep> rows(layout.height);
    for (uint32_t y = 0; y < layout.height; ++y) rows[y] = const_cast<uint8_t*>(&layout.rows[y * rowBytes]);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGBA PNG from tightly packed pixels.
inline std::vector<uint8_t> makeRgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    // With the defaults (RGBA, depth 8), the rows are the packed pixels, 4 bytes each.
    layout.rows = rgba;
    return makePng(layout);
}

// base comes first so the cinfo->err pointer can be cast back to the whole struct to reach jump.
struct JpegWriteError {
    jpeg_error_mgr base;
    jmp_buf jump;
};
// Replaces libjpeg's default error exit, which would end the process, with a jump back into
// makeJpeg.
inline void jpegTestErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1); }

// Encodes samples of the given colour space (JCS_RGB, JCS_GRAYSCALE, JCS_CMYK).
inline std::vector<uint8_t> makeJpeg(uint32_t width, uint32_t height, J_COLOR_SPACE space, int components,
                                     const std::vector<uint8_t>& samples, int quality = 95,
                                     bool progressive = false) {
    jpeg_compress_struct cinfo;
    JpegWriteError error;
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpegTestErrorExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        // jpeg_mem_dest allocates the output buffer with malloc, so it is released here and after
        // the copy.
        free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set before it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        // Samples are tightly packed, width × components bytes per scanline.
        JSAMPROW row = const_cast<uint8_t*>(&samples[cinfo.next_scanline * width * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    free(buffer);
    return out;
}

inline QeltEngine::ResourceManager* manager() { return QeltEngine::ResourceManager::getInstance(); }

// Runs postload passes until nothing is queued, loading or waiting.
inline void finishLoading() {
    // Capped at 100000 passes so a load that never settles cannot hang the test.
    for (int i = 0; i < 100000; ++i) {
        manager()->processLoadedResources();
        // Once no load notification is left, one more pass runs before returning.
        if (!manager()->getLastResourceLoadedNotification()) {
            manager()->processLoadedResources();
            return;
        }
    }
}

} // namespace QeltTest
