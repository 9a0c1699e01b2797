#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/ImageCodecs.h"
#include "resources/PngDirect.h"
#include "resources/ResourceManager.h"
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <png.h>
#include <vector>

namespace QeltEngine {

TextureSize textureSizeForImage(uint32_t width, uint32_t height) {
    TextureSize size{width, height};
    ResourceManager* manager = ResourceManager::isDestroyed() ? nullptr : ResourceManager::peekInstance();
    if (manager && manager->isLoaderThread()) {
        // The render system's rule, from the main thread's copy of its flag.
        if (!manager->getRenderSnapshot().nonPowerOfTwo)
            size = TextureSize{nextPowerOfTwo(width), nextPowerOfTwo(height)};
        return size;
    }
    if (TextureDevice* renderSystem = getTextureDevice()) size = renderSystem->getTextureSize(size);
    return size;
}

namespace {

void readFromStream(png_structp png, png_bytep data, png_size_t length) {
    DataStream* stream = static_cast<DataStream*>(png_get_io_ptr(png));
    int32_t got = stream->read(data, static_cast<uint32_t>(length));
    // A truncated file must stop the decoder, or libpng would go on with
    // whatever the buffer held before.
    if (got < 0 || static_cast<png_size_t>(got) != length) png_error(png, "unexpected end of file");
}

// A whole file in memory (the signature already passed).
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void readFromMemory(png_structp png, png_bytep data, png_size_t length) {
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->size - reader->pos < length) png_error(png, "unexpected end of file");
    std::memcpy(data, reader->data + reader->pos, length);
    reader->pos += length;
}

// Files up to this size are read whole; bigger ones are streamed through libpng.
constexpr uint32_t kMaxBufferedFile = 64u << 20;
// The file buffer keeps its storage for the next file up to this size.
constexpr size_t kKeptFileBuffer = 4u << 20;

// The texture rows around the image (right of it, below it) are zero; the
// decoders write every image byte.
void clearMargins(uint8_t* pixels, uint32_t width, uint32_t height, const TextureSize& texSize, uint32_t bpp) {
    const size_t stride = static_cast<size_t>(texSize.width) * bpp;
    if (texSize.width > width)
        for (uint32_t y = 0; y < height; ++y)
            std::memset(pixels + y * stride + static_cast<size_t>(width) * bpp, 0, stride - width * bpp);
    if (texSize.height > height)
        std::memset(pixels + height * stride, 0, (texSize.height - height) * stride);
}

void pngWarning(png_structp, png_const_charp) {}

void pngError(png_structp png, png_const_charp message) {
    Log::writeDebug("resources", "libpng: %s", message);
    png_longjmp(png, 1);
}

// State that must survive a long jump back into decodePngImage.
struct PngDecodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint8_t* pixels = nullptr;
    png_bytep* rows = nullptr;
    TexturePixelFormat format = TPF_RGBA;
    ~PngDecodeState() {
        delete[] rows;
        delete[] pixels;
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct PngWriteState {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    uint32_t rowCount = 0;
    ~PngWriteState() {
        if (rows) {
            for (uint32_t i = 0; i < rowCount; ++i) delete[] rows[i];
            delete[] rows;
        }
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) fclose(file);
    }
};

// libpng's decoder, for every file; the signature has been read. io is
// what readFn reads from.
uint8_t* decodeWithLibpng(void* io, png_rw_ptr readFn, const char* name, TextureSize& imageSize,
                          TextureSize& textureSize, TexturePixelFormat& format, uint32_t& memory) {
    // Heap state: locals changed after setjmp are unreliable once it returns again.
    std::unique_ptr<PngDecodeState> holder(new PngDecodeState);
    PngDecodeState& state = *holder;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!state.png) {
        Log::writeError("png_create_read_struct() failed.");
        return nullptr;
    }
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        Log::writeError("png_create_info_struct() failed.");
        return nullptr;
    }

    if (setjmp(png_jmpbuf(state.png))) {
        Log::writeError("Error decoding '%s' with png_init_io()", name);
        return nullptr;
    }
    png_set_read_fn(state.png, io, readFn);
    png_set_sig_bytes(state.png, 8);
    // Ancillary chunks but tRNS are skipped unread, in small pieces, whatever
    // length they declare: no texture uses them, and libpng would otherwise
    // allocate and clear a text chunk's declared length (up to 2 GB; its
    // chunk size limit only warns) before finding that the file is shorter.
    png_set_keep_unknown_chunks(state.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(state.png, state.info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(state.png, state.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr,
                 nullptr);
    if (width == 0 || height == 0 || width > kMaxDecodedImageSide || height > kMaxDecodedImageSide)
        png_error(state.png, "image size out of range");

    const bool hasTrns = png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) png_set_scale_16(state.png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(state.png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(state.png);
    if (hasTrns) png_set_tRNS_to_alpha(state.png);

    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (hasTrns) png_set_gray_to_rgb(state.png); // grey with a transparent value: RGBA
        else state.format = TPF_ALPHA;                   // the grey value is the alpha
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(state.png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB:
        if (!hasTrns) png_set_filler(state.png, 0xFF, PNG_FILLER_AFTER);
        break;
    default:
        break;
    }
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);

    const uint32_t bpp = bytesPerPixel(state.format);
    // Every transformation above must end in exactly the layout chosen; any
    // other row size would overrun the texture rows.
    if (png_get_rowbytes(state.png, state.info) != static_cast<png_size_t>(width) * bpp ||
        png_get_bit_depth(state.png, state.info) != 8)
        png_error(state.png, "unexpected pixel layout");

    TextureSize texSize = textureSizeForImage(width, height);
    if (texSize.width < width || texSize.height < height) png_error(state.png, "texture too small");
    const uint64_t bytes = static_cast<uint64_t>(texSize.width) * texSize.height * bpp;
    if (bytes > 0xFFFFFFFFull) png_error(state.png, "image too large");
    state.pixels = new (std::nothrow) uint8_t[bytes];
    state.rows = new (std::nothrow) png_bytep[height];
    if (!state.pixels || !state.rows) png_error(state.png, "out of memory");
    const size_t stride = static_cast<size_t>(texSize.width) * bpp;
    clearMargins(state.pixels, width, height, texSize, bpp);
    for (uint32_t i = 0; i < height; ++i) state.rows[i] = state.pixels + i * stride;

    if (setjmp(png_jmpbuf(state.png))) {
        Log::writeError("Error decoding '%s' with png_get_rowbytes()", name);
        return nullptr;
    }
    png_read_image(state.png, state.rows);

    imageSize = TextureSize{width, height};
    textureSize = texSize;
    format = state.format;
    memory = static_cast<uint32_t>(bytes);
    uint8_t* result = state.pixels;
    state.pixels = nullptr;
    return result;
}

// The direct path; null when it does not take the file (nothing logged:
// libpng decodes it next).
uint8_t* decodeDirect(const std::vector<uint8_t>& file, TextureSize& imageSize, TextureSize& textureSize,
                      TexturePixelFormat& format, uint32_t& memory) {
    pngdirect::PlainPng png;
    if (!pngdirect::parsePlainPng(file.data(), file.size(), kMaxDecodedImageSide, png)) return nullptr;
    const TextureSize texSize = textureSizeForImage(png.width, png.height);
    if (texSize.width < png.width || texSize.height < png.height) return nullptr;
    const uint64_t bytes = static_cast<uint64_t>(texSize.width) * texSize.height * 4;
    if (bytes > 0xFFFFFFFFull) return nullptr;
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
    if (!pixels) return nullptr;
    clearMargins(pixels.get(), png.width, png.height, texSize, 4);
    if (!pngdirect::decodePlainPng(png, pixels.get(), static_cast<size_t>(texSize.width) * 4)) return nullptr;
    imageSize = TextureSize{png.width, png.height};
    textureSize = texSize;
    format = TPF_RGBA;
    memory = static_cast<uint32_t>(bytes);
    return pixels.release();
}

// The loader thread reads one file after another into the same storage.
std::vector<uint8_t>& fileBuffer() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

// direct false: libpng alone, as for the files the direct path leaves.
uint8_t* decodePng(DataStream* stream, bool direct, TextureSize& imageSize, TextureSize& textureSize,
                   TexturePixelFormat& format, uint32_t& memory) {
    const char* name = stream->getName().c_str();
    png_byte header[8];
    if (stream->read(header, 8) != 8 || png_sig_cmp(header, 0, 8) != 0) {
        Log::writeError("Invalid PNG file '%s': wrong header.", name);
        return nullptr;
    }
    const uint32_t size = stream->getSize(), at = stream->tell();
    if (size <= at || size - at > kMaxBufferedFile)
        return decodeWithLibpng(stream, readFromStream, name, imageSize, textureSize, format, memory);

    // Files of texture size are read whole: the direct path takes the
    // common ones, libpng the rest from the same bytes.
    std::vector<uint8_t>& file = fileBuffer();
    file.resize(8 + static_cast<size_t>(size - at));
    std::memcpy(file.data(), header, 8);
    size_t have = 0;
    while (have < size - at) {
        const int32_t got = stream->read(file.data() + 8 + have, static_cast<uint32_t>(size - at - have));
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    file.resize(8 + have);
    uint8_t* pixels = direct ? decodeDirect(file, imageSize, textureSize, format, memory) : nullptr;
    if (!pixels) {
        MemoryReader reader{file.data(), file.size(), 8};
        pixels = decodeWithLibpng(&reader, readFromMemory, name, imageSize, textureSize, format, memory);
    }
    if (file.capacity() > kKeptFileBuffer) std::vector<uint8_t>().swap(file);
    return pixels;
}

} // namespace

bool startsWithPngSignature(DataStream* stream) {
    png_byte header[8];
    const bool png = stream->seek(0) && stream->read(header, 8) == 8 && png_sig_cmp(header, 0, 8) == 0;
    stream->seek(0);
    return png;
}

uint8_t* decodePngImage(DataStream* stream, TextureSize& imageSize, TextureSize& textureSize,
                        TexturePixelFormat& format, uint32_t& memory) {
    return decodePng(stream, true, imageSize, textureSize, format, memory);
}

uint8_t* decodePngImageWithLibpng(DataStream* stream, TextureSize& imageSize, TextureSize& textureSize,
                                  TexturePixelFormat& format, uint32_t& memory) {
    return decodePng(stream, false, imageSize, textureSize, format, memory);
}

bool write_png_file(const uint8_t* rgbaPixels, uint32_t width, uint32_t height,
                    const std::string& path) {
    if (!rgbaPixels || width == 0 || height == 0) {
        Log::writeError("[write_png_file] Error during writing header");
        return false;
    }
    std::unique_ptr<PngWriteState> holder(new PngWriteState);
    PngWriteState& state = *holder;
    state.file = fopen(path.c_str(), "wb");
    if (!state.file) {
        Log::writeError("[write_png_file] File %s could not be opened for writing", path.c_str());
        return false;
    }
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!state.png) {
        Log::writeError("[write_png_file] png_create_write_struct failed");
        return false;
    }
    state.info = png_create_info_struct(state.png);
    if (!state.info) {
        Log::writeError("[write_png_file] png_create_info_struct failed");
        return false;
    }
    // Each stage stops the writer at its first failure: going on after libpng
    // jumped out of a call would use a broken write structure.
    if (setjmp(png_jmpbuf(state.png))) {
        Log::writeError("[write_png_file] Error during init_io");
        return false;
    }
    png_init_io(state.png, state.file);

    if (setjmp(png_jmpbuf(state.png))) {
        Log::writeError("[write_png_file] Error during writing header");
        return false;
    }
    png_set_IHDR(state.png, state.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(state.png, state.info);

    if (setjmp(png_jmpbuf(state.png))) {
        Log::writeError("[write_png_file] Error during writing bytes");
        return false;
    }
    state.rows = new png_bytep[height]();
    state.rowCount = height;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (uint32_t y = 0; y < height; ++y) {
        state.rows[y] = new png_byte[rowBytes];
        memcpy(state.rows[y], rgbaPixels + y * rowBytes, rowBytes);
    }
    png_write_image(state.png, state.rows);

    if (setjmp(png_jmpbuf(state.png))) {
        Log::writeError("[write_png_file] Error during end of write");
        return false;
    }
    png_write_end(state.png, nullptr);
    FILE* file = state.file;
    state.file = nullptr;
    if (fclose(file) != 0) {
        Log::writeError("[write_png_file] Error during end of write");
        return false;
    }
    return true;
}

} // namespace QeltEngine
