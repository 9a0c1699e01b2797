/*
 * Decodes, uploads and rebuilds textures. A file texture's load decodes, on whatever thread calls
 * it, into a separate Decoded record: pixels in the padded texture size, edges repeated, plus an
 * alpha hit mask. postLoad on the main thread moves that record into the texture's fields, creates
 * the device handle with the mipmap setting captured at construction, and adds the memory to the
 * manager's total. Created and system-font-page textures have no file to decode, and the reload
 * methods replay load and postLoad after a context loss. The remaining methods report sizes, test
 * opacity against the mask, and copy pixel rectangles to and from video memory.
 */
#include "resources/Texture.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/TextureDevice.h"
#include "resources/ImageCodecs.h"
#include "resources/PixelsBuffer.h"
#include "resources/ResourceManager.h"
#include "resources/SystemFontData.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace QeltEngine {

namespace {

// Only the text is lower-cased, so `ending` must be given in lower case. For example, "A.PNG"
// matches ".png" but would never match ".PNG".
bool endsWithNoCase(const std::string& text, const char* ending) {
    const size_t n = strlen(ending);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != ending[i]) return false;
    return true;
}

std::string addressText(const void* address) {
    char text[32];
    // The object's address in hex, zero-padded to at least eight digits. It prefixes the name and
    // cache key of textures that are not loaded from a file.
    snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    return text;
}

bool mipmapsSetting() {
    // isDestroyed is checked before peekInstance, so a texture built while or after the manager
    // goes does not touch it. On the loader thread the value comes from the manager's render
    // snapshot; elsewhere from the texture device, and false when there is none.
    ResourceManager* manager = ResourceManager::isDestroyed() ? nullptr : ResourceManager::peekInstance();
    if (manager && manager->isLoaderThread()) return manager->getRenderSnapshot().mipmaps;
    TextureDevice* renderSystem = getTextureDevice();
    return renderSystem && renderSystem->isMipmapsEnabled();
}

} // namespace

Texture::Texture(const std::string& relativePath, const std::string& cacheKey)
    : Resource(relativePath, cacheKey), m_mipmaps(mipmapsSetting()) {}

Texture::Texture(const std::string& name, uint32_t width, uint32_t height, TexturePixelFormat format)
    : Resource(addressText(this) + name, addressText(this) + name), m_kind(Kind::Created),
      m_width(width), m_height(height), m_format(format), m_mipmaps(mipmapsSetting()) {
    TextureSize size = textureSizeForImage(width, height);
    m_textureWidth = size.width;
    m_textureHeight = size.height;
    // Memory counts the padded texture size at no less than one byte per pixel, multiplied in 64
    // bits. For example, RGBA padded to 128x64 gives 128*64*4 = 32768.
    m_memory = static_cast<uint32_t>(static_cast<uint64_t>(m_textureWidth) * m_textureHeight *
                                     std::max<uint32_t>(bytesPerPixel(format), 1));
}

// Name and key are the address alone.
Texture::Texture(Kind kind)
    : Resource(addressText(this), addressText(this)), m_kind(kind), m_mipmaps(mipmapsSetting()) {}

Texture* Texture::createSystemFontPage() {
    Texture* texture = new Texture(Kind::SystemFontPage);
    // The page is decoded at once into m_decoded, where its pixels wait for a postLoad to upload
    // them.
    texture->reloadSystemFontPageData();
    return texture;
}

Texture::~Texture() {
    Log::writeDebug("resources", "Deleting texture '%s'.", getRelativePath().c_str());
    // The handle is deleted only if a postLoad created one and a device exists. Memory is
    // subtracted only if a postLoad added it and the manager is still alive.
    if (m_hasHandle) {
        if (TextureDevice* renderSystem = getTextureDevice()) renderSystem->deleteTextureHandle(m_handle);
    }
    if (m_memoryCounted && !ResourceManager::isDestroyed())
        if (ResourceManager* manager = ResourceManager::peekInstance()) manager->subtractTextureMemory(m_memory);
}

void Texture::load() {
    // Only file textures decode here. Other kinds keep m_decoded as it is, so their postLoad
    // uploads what they already hold, or nothing.
    if (m_kind == Kind::File) m_decoded = decodeFile();
}

DataStream* Texture::openOwnFile(ResourceManager* manager) const {
    const std::string& root = getRootFolder();
    // An empty root folder uses the manager's default lookup; otherwise the path is resolved under
    // the texture's own root.
    return root.empty() ? manager->openFile(getRelativePath()) : manager->openFile(getRelativePath(), root);
}

// Reads nothing of the texture but its names, and writes nothing of it: the
// main thread may be hit-testing or drawing the texture meanwhile.
std::unique_ptr<Texture::Decoded> Texture::decodeFile() const {
    const std::string& path = getRelativePath();
    ResourceManager* manager = ResourceManager::getInstance();
    std::unique_ptr<Decoded> image(new Decoded);

    // The extension only chooses which decoder is tried first. For example, a ".jpg" that fails
    // JPEG decoding but starts with the PNG signature is decoded as PNG and logged as misnamed.
    const bool jpeg = endsWithNoCase(path, ".jpg") || endsWithNoCase(path, ".jpeg");
    const bool png = !jpeg && endsWithNoCase(path, ".png");
    TextureSize imageSize, textureSize;
    uint32_t memory = 0;
    uint8_t* pixels = nullptr;

    RefPtr<DataStream> stream;
    {
        DataStream* opened = openOwnFile(manager);
        // The RefPtr takes its own reference, and the one openFile returned is dropped. The stream
        // then lives exactly as long as `stream` holds it.
        stream = opened;
        if (opened) opened->release(); // openFile gave one reference; the RefPtr holds its own
    }
    if (!stream) {
        // Said once, as what it is: a missing file is no unknown format.
        Log::writeError("File not exists or can't be opened: '%s'", path.c_str());
        return image;
    }
    if (jpeg) {
        image->format = TPF_RGBA;
        pixels = decodeJpegImage(stream.get(), imageSize, textureSize, false, memory);
        if (!pixels) {
            // Each fallback opens the file again, so the second decoder reads from the start
            // rather than from wherever the first one stopped.
            DataStream* again = openOwnFile(manager);
            stream = again;
            if (again) again->release();
            TexturePixelFormat format = TPF_NOT_SET;
            // Only a PNG named as a JPEG goes to the PNG decoder: a JPEG the
            // decoder refused (damaged, or too large) gets no PNG row beside
            // its own.
            if (stream && startsWithPngSignature(stream.get()) &&
                (pixels = decodePngImage(stream.get(), imageSize, textureSize, format, memory))) {
                image->format = format;
                Log::writeError("Invalid file extension: '%s' should be 'png'.", path.c_str());
            }
        }
    } else {
        TexturePixelFormat format = TPF_NOT_SET;
        // Names that are neither JPEG nor PNG also take this path: PNG first, then JPEG, with a
        // misnamed-extension error whichever succeeds.
        pixels = decodePngImage(stream.get(), imageSize, textureSize, format, memory);
        if (pixels) {
            image->format = format;
            if (!png) Log::writeError("Invalid file extension: '%s' should be 'png'.", path.c_str());
        } else {
            DataStream* again = openOwnFile(manager);
            stream = again;
            if (again) again->release();
            image->format = TPF_RGBA;
            if (stream && (pixels = decodeJpegImage(stream.get(), imageSize, textureSize, false, memory)))
                Log::writeError("Invalid file extension: '%s' should be 'jpg'.", path.c_str());
        }
    }

    // A failed decoding still goes back, with size 0 and no pixels. postLoad then creates a 0x0
    // handle and keeps the texture's size at 0.
    if (!pixels) {
        Log::writeError("Texture '%s' was not loaded, unknown format.", path.c_str());
        return image;
    }
    image->pixels.reset(pixels);
    image->width = imageSize.width;
    image->height = imageSize.height;
    image->textureWidth = textureSize.width;
    image->textureHeight = textureSize.height;
    image->memory = memory;

    // Only RGBA results get margin fill and a hit mask. Other formats leave alphaMask empty, which
    // isOpaqueAt treats as opaque.
    if (image->format == TPF_RGBA) {
        expandNonPotBitmapLines(image->pixels.get(), image->width, image->height, image->textureWidth,
                                image->textureHeight);
        buildAlphaMask(*image, manager->getMinAlphaTestedValue());
    } else {
        // Edge replication and the hit mask read four-byte pixels. The only
        // other format a file gives is a plain greyscale PNG, kept alpha-only:
        // its margin stays zero and, with no mask, it is opaque everywhere.
        Log::writeWarning("ExpandNonPotBitmapLines doesn't support non-RGBA textures yet - texture '%s'",
                          path.c_str());
    }
    if (image->textureWidth != image->width || image->textureHeight != image->height)
        Log::writeDebug("resources", "Bitmap '%s' (%dx%d -> %dx%d) successully loaded.", path.c_str(),
                        static_cast<int>(image->width), static_cast<int>(image->height),
                        static_cast<int>(image->textureWidth), static_cast<int>(image->textureHeight));
    else
        Log::writeDebug("resources", "Bitmap '%s' (%dx%d) successully loaded.", path.c_str(),
                        static_cast<int>(image->width), static_cast<int>(image->height));
    return image;
}

// Pixels are four bytes each, and rows lie textureWidth pixels apart. For example, a 3x2 image in
// a 4x4 buffer gives padX 1 and padY 2: column 3 of rows 0 and 1 copies column 2, then rows 2 and
// 3 each copy row 1.
void Texture::expandNonPotBitmapLines(uint8_t* pixels, uint32_t width, uint32_t height,
                                      uint32_t textureWidth, uint32_t textureHeight) {
    if (!pixels || width == 0 || height == 0) return;
    if (width == textureWidth && height == textureHeight) return;
    // At most two margin columns and two margin rows are filled; any margin beyond that keeps what
    // the decoder left.
    const uint32_t padX = std::min<uint32_t>(textureWidth - width, 2);
    const uint32_t padY = std::min<uint32_t>(textureHeight - height, 2);
    const size_t stride = static_cast<size_t>(textureWidth) * 4;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + y * stride;
        for (uint32_t x = width; x < width + padX; ++x) memcpy(row + x * 4, row + (width - 1) * 4, 4);
    }
    // The columns are filled first, so the repeated last row carries its new margin pixels too.
    const uint8_t* lastRow = pixels + (height - 1) * stride;
    for (uint32_t y = height; y < height + padY; ++y)
        memcpy(pixels + y * stride, lastRow, static_cast<size_t>(width + padX) * 4);
}

// A pixel's bit is set when its alpha is at least threshold. A threshold of 0 or below sets every
// bit, and one above 255 sets none, in both the scalar and the SSE2 paths.
void Texture::buildAlphaMask(Decoded& image, int threshold) {
    const size_t count = static_cast<size_t>(image.width) * image.height;
    // One bit per image pixel, rounded up. For example, 10x3 = 30 pixels gives 4 bytes, the last
    // one holding 6 bits.
    image.alphaMask.assign((count + 7) / 8, 0);
    // Runs on the loader thread for every picture, beside the decoding: pixel
    // i is bit i % 8 of byte i / 8, rows following each other without
    // padding. Bits are gathered into a byte and stored once per eight
    // pixels; where a row holds whole bytes, sixteen pixels are tested at once.
    uint8_t* mask = image.alphaMask.data();
    const uint8_t* pixels = image.pixels.get();
    const uint32_t width = image.width;
    size_t i = 0;
    uint32_t bits = 0;
    // Rows are read with the padded texture stride, while mask bits are packed by the image width.
    const size_t stride = static_cast<size_t>(image.textureWidth) * 4;
#ifdef __SSE2__
    const uint8_t limit = static_cast<uint8_t>(std::clamp(threshold, 0, 255));
    const __m128i limits = _mm_set1_epi8(static_cast<char>(limit));
    // Alpha at or above the threshold; no byte passes a threshold above 255.
    const int wholeMask = threshold > 255 ? 0 : 0xFFFF;
#endif
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = pixels + y * stride;
        uint32_t x = 0;
#ifdef __SSE2__
        // Because the mask has no row padding, a row starts at bit y*width, which need not be
        // byte-aligned. This head runs until i is a multiple of eight, flushing the byte it
        // completes, so the vector loop writes whole bytes.
        for (; x < width && (i & 7); ++x, ++i) {
            bits |= static_cast<uint32_t>(row[static_cast<size_t>(x) * 4 + 3] >= threshold) << (i & 7);
            if ((i & 7) == 7) {
                mask[i >> 3] = static_cast<uint8_t>(bits);
                bits = 0;
            }
        }
        // Each step covers sixteen pixels, which is two whole mask bytes. The loop is reached with
        // i aligned, because a row too short to align also fails x + 16 <= width.
        for (; x + 16 <= width; x += 16, i += 16) {
            const __m128i* p = reinterpret_cast<const __m128i*>(row + static_cast<size_t>(x) * 4);
            // The alpha bytes of sixteen pixels, in order.
            const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(p), 24);
            const __m128i a1 = _mm_srli_epi32(_mm_loadu_si128(p + 1), 24);
            const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(p + 2), 24);
            const __m128i a3 = _mm_srli_epi32(_mm_loadu_si128(p + 3), 24);
            // Narrowing from 32 to 16 and then to 8 bits yields the sixteen alphas in pixel order.
            // Saturation never changes them, since they already fit in a byte.
            const __m128i alpha = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
            // max(alpha, limit) == alpha holds exactly when alpha >= limit. This gives an unsigned
            // byte compare, which SSE2 has no direct instruction for.
            const __m128i passed = _mm_cmpeq_epi8(_mm_max_epu8(alpha, limits), alpha);
            // Bit k of the movemask is pixel x + k, matching the mask layout: the low byte holds
            // pixels 0 to 7, and the high byte pixels 8 to 15.
            const int set = _mm_movemask_epi8(passed) & wholeMask;
            mask[i >> 3] = static_cast<uint8_t>(set);
            mask[(i >> 3) + 1] = static_cast<uint8_t>(set >> 8);
        }
#endif
        // This tail also handles whole rows when SSE2 is absent. Pending bits carry over into the
        // next row, since rows continue the same bit sequence.
        for (; x < width; ++x, ++i) {
            bits |= static_cast<uint32_t>(row[static_cast<size_t>(x) * 4 + 3] >= threshold) << (i & 7);
            if ((i & 7) == 7) {
                mask[i >> 3] = static_cast<uint8_t>(bits);
                bits = 0;
            }
        }
    }
    // Flushes the last partial byte; its unused high bits stay zero.
    if (i & 7) mask[i >> 3] = static_cast<uint8_t>(bits);
}

void Texture::postLoad() {
    // The decoding (when there is one) becomes the texture's here, on the
    // main thread, whole.
    std::unique_ptr<Decoded> image = std::move(m_decoded);
    if (image) {
        m_width = image->width;
        m_height = image->height;
        m_textureWidth = image->textureWidth;
        m_textureHeight = image->textureHeight;
        // A decoding whose format is unset leaves the texture's current format in place.
        if (image->format != TPF_NOT_SET) m_format = image->format;
        m_memory = image->memory;
        m_alphaMask = std::move(image->alphaMask);
    }
    // With no decoding, for example a created texture or a reload that decoded nothing, the handle
    // is created at the stored sizes with no initial pixels.
    const uint8_t* pixels = image ? image->pixels.get() : nullptr;
    TextureDevice* renderSystem = getTextureDevice();
    if (renderSystem) {
        // The device's mipmap switch is set to this texture's captured value only for this one
        // creation, then restored for other uploads.
        const bool previous = renderSystem->isMipmapsEnabled();
        renderSystem->setMipmapsEnabled(m_mipmaps);
        renderSystem->createTextureHandle(m_handle, m_textureWidth, m_textureHeight, pixels,
                                          m_format == TPF_NOT_SET ? TPF_RGBA : m_format);
        m_hasHandle = true;
        renderSystem->setMipmapsEnabled(previous);
    }
    // m_memoryCounted records that memory was added, so the destructor subtracts only then.
    // Without a manager nothing is counted.
    if (ResourceManager* manager = ResourceManager::peekInstance()) {
        manager->addTextureMemory(m_memory);
        m_memoryCounted = true;
    }
    // Warns when either padded dimension exceeds 2048, for example 4096x512.
    if (m_textureWidth > 2048 || m_textureHeight > 2048)
        Log::writeWarning("Texture %s size greater 2048!", getRelativePath().c_str());
}

// Decodes and uploads synchronously on the calling thread, then notifies onReloaded with the
// texture ready again.
void Texture::reload() {
    Log::writeDebug("resources", "Reloading texture '%s'", getRelativePath().c_str());
    setReady(false);
    // The old handle died with the old context.
    m_hasHandle = false;
    load();
    postLoad();
    setReady(true);
    onReloaded.notify(this);
}

// Only a fresh handle of the same size is created, with no pixels, since a created texture has no
// decoding; listeners are notified afterwards.
void Texture::reloadCreated() {
    setReady(false);
    m_hasHandle = false;
    postLoad();
    setReady(true);
    onReloaded.notify(this);
}

// Re-decodes the embedded image and uploads it; unlike the other reloads, this one sends no
// onReloaded notification.
void Texture::reloadSystemFontPage() {
    setReady(false);
    m_hasHandle = false;
    reloadSystemFontPageData();
    postLoad();
    setReady(true);
}

void Texture::reloadSystemFontPageData() {
    MemoryDataStream stream(kSystemFontPagePng, kSystemFontPagePngSize);
    stream.retain();
    TextureSize imageSize, textureSize;
    TexturePixelFormat format = TPF_NOT_SET;
    uint32_t memory = 0;
    std::unique_ptr<Decoded> image(new Decoded);
    image->pixels.reset(decodePngImage(&stream, imageSize, textureSize, format, memory));
    // When decoding fails, m_decoded is cleared, so postLoad creates a handle from the previous
    // sizes with no pixels.
    if (!image->pixels) {
        m_decoded.reset();
        return;
    }
    image->width = imageSize.width;
    image->height = imageSize.height;
    image->textureWidth = textureSize.width;
    image->textureHeight = textureSize.height;
    image->format = format;
    image->memory = memory;
    // No margin fill and no hit mask are applied here, so postLoad empties m_alphaMask and the
    // page tests opaque everywhere.
    m_decoded = std::move(image);
}

Vector2f Texture::getUVScale() const {
    // The fraction of the padded texture the image covers. For example, 100x60 in 128x64 gives
    // (0.78125, 0.9375), and (0, 0) before any upload.
    if (m_textureWidth == 0 || m_textureHeight == 0) return Vector2f(0, 0);
    return Vector2f(static_cast<float>(m_width) / static_cast<float>(m_textureWidth),
                    static_cast<float>(m_height) / static_cast<float>(m_textureHeight));
}

bool Texture::isOpaqueAt(const Vector2f& point) const {
    // A missing mask counts as opaque. Points are in image pixels and are clamped, so a point
    // outside the image tests the nearest edge pixel.
    if (m_alphaMask.empty() || m_width == 0 || m_height == 0) return true;
    auto clampToInt = [](float v, uint32_t size) -> uint32_t {
        if (!(v > 0)) return 0; // negatives and NaN
        if (v >= static_cast<float>(size - 1)) return size - 1;
        return static_cast<uint32_t>(v);
    };
    const uint32_t x = clampToInt(point.x, m_width);
    const uint32_t y = clampToInt(point.y, m_height);
    // Uses the same packed bit order as buildAlphaMask: row-major, with no padding between rows.
    const size_t i = static_cast<size_t>(y) * m_width + x;
    return (m_alphaMask[i / 8] >> (i % 8)) & 1u;
}

void Texture::updateContent(const uint8_t* pixels) {
    TextureDevice* renderSystem = getTextureDevice();
    // The update is ignored without a device, a handle or data. The buffer must cover the whole
    // padded texture in m_format.
    if (!renderSystem || !m_hasHandle || !pixels) return;
    renderSystem->setTextureData(m_handle, 0, 0, m_textureWidth, m_textureHeight, pixels, m_format);
}

void Texture::updateContent(const PixelsBuffer& buffer) {
    // Sums are taken in 64 bits, so x + width cannot overflow int before the bounds test.
    const int64_t right = static_cast<int64_t>(buffer.getX()) + buffer.getWidth();
    const int64_t bottom = static_cast<int64_t>(buffer.getY()) + buffer.getHeight();
    if (buffer.getX() < 0 || buffer.getY() < 0 || buffer.getWidth() <= 0 || buffer.getHeight() <= 0 ||
        right > m_textureWidth || bottom > m_textureHeight) {
        Log::writeError("Texture::updateContent - rectangle (%d, %d, %d, %d) is outside texture '%s' (%dx%d)",
                        buffer.getX(), buffer.getY(), buffer.getWidth(), buffer.getHeight(),
                        getRelativePath().c_str(), static_cast<int>(m_textureWidth),
                        static_cast<int>(m_textureHeight));
        return;
    }
    TextureDevice* renderSystem = getTextureDevice();
    if (!renderSystem || !m_hasHandle) return;
    // The casts to unsigned follow the check that all four values are non-negative.
    renderSystem->setTextureData(m_handle, static_cast<uint32_t>(buffer.getX()), static_cast<uint32_t>(buffer.getY()),
                                 static_cast<uint32_t>(buffer.getWidth()), static_cast<uint32_t>(buffer.getHeight()),
                                 buffer.getData(), m_format);
}

std::unique_ptr<PixelsBuffer> Texture::extractContent() {
    // Covers the whole padded texture, margin included.
    return extractContent(0, 0, static_cast<int>(m_textureWidth), static_cast<int>(m_textureHeight));
}

std::unique_ptr<PixelsBuffer> Texture::extractContent(int x, int y, int width, int height) {
    // The same 64-bit bounds test as updateContent. For example, x 100 with width 50 on a 128-wide
    // texture is refused.
    const bool inside = x >= 0 && y >= 0 && width > 0 && height > 0 &&
                        static_cast<int64_t>(x) + width <= m_textureWidth &&
                        static_cast<int64_t>(y) + height <= m_textureHeight;
    if (!inside) {
        Log::writeError("Texture::extractContent - rectangle (%d, %d, %d, %d) is outside texture '%s' (%dx%d)", x, y,
                        width, height, getRelativePath().c_str(), static_cast<int>(m_textureWidth),
                        static_cast<int>(m_textureHeight));
        // Out-of-range requests still return a buffer, of size 0x0, rather than null.
        return std::unique_ptr<PixelsBuffer>(new PixelsBuffer(0, 0, 0, 0));
    }
    std::unique_ptr<PixelsBuffer> buffer(new PixelsBuffer(width, height, x, y));
    if (!isReady()) {
        // The buffer stays zero-filled rather than holding whatever memory had.
        Log::writeError("Texture::extractContent - Texture not ready");
        return buffer;
    }
    TextureDevice* renderSystem = getTextureDevice();
    if (renderSystem && m_hasHandle)
        renderSystem->readPixelsFromVRAM(m_handle, x, y, width, height, buffer->getData());
    return buffer;
}

} // namespace QeltEngine
