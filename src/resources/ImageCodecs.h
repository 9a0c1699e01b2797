#pragma once
#include "resources/TextureDevice.h"
#include "resources/TexturePixelFormat.h"
#include <cstdint>
#include <string>

namespace QeltEngine {

class DataStream;

// Decoded buffers are laid out for a texture: rows of texture width pixels, the
// image in the top-left corner, every other byte zero. The caller owns the
// buffer and frees it with delete[].

// The texture size the render system gives an image of that size (the image
// size itself while there is no render system).
TextureSize textureSizeForImage(uint32_t width, uint32_t height);

// Largest image side the decoders accept; bigger headers are refused before
// anything is allocated.
constexpr uint32_t kMaxDecodedImageSide = 16384;

uint8_t* decodePngImage(DataStream* stream, TextureSize& imageSize, TextureSize& textureSize,
                        TexturePixelFormat& format, uint32_t& memory);
// libpng alone, without the direct path that plain RGB and RGBA files take:
// every file must give the same result and rows both ways (the fuzz harness
// compares them).
uint8_t* decodePngImageWithLibpng(DataStream* stream, TextureSize& imageSize, TextureSize& textureSize,
                                  TexturePixelFormat& format, uint32_t& memory);

// Whether the stream begins with the PNG signature; it is read from its start
// and left there.
bool startsWithPngSignature(DataStream* stream);

// rgb false: RGBA with alpha 255; true: RGB, 3 bytes per pixel.
uint8_t* decodeJpegImage(DataStream* stream, TextureSize& imageSize, TextureSize& textureSize,
                         bool rgb, uint32_t& memory);

// Writers take tightly packed rows. Each logs its failure and returns false.
bool write_png_file(const uint8_t* rgbaPixels, uint32_t width, uint32_t height,
                    const std::string& path);
// The buffer is bottom-up (as read back from the graphics card): its last row
// is written first.
bool writeJpegFile(const uint8_t* rgbPixels, uint32_t width, uint32_t height,
                   const std::string& path);
// The buffer is top-down; the file is bottom-up.
bool writeBmpFile(const uint8_t* rgbPixels, uint32_t width, uint32_t height,
                  const std::string& path);

} // namespace QeltEngine
