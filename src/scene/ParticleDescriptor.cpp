/*
 * Converts a particle emitter's settings to and from a fixed 128-byte little-endian block. Local
 * helpers read and write 32-bit words byte by byte. Floats pass through those helpers as copied
 * bit patterns, so the layout does not depend on the host's byte order. fromBytes and toBytes use
 * the same offsets, so a block written by one decodes to the same values in the other.
 */
#include "scene/ParticleDescriptor.h"

#include <cstring>

namespace QeltEngine {

namespace {

// Assembles the word least significant byte first, so the bytes 1, 0, 0, 0 give 1 on any host.
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The float's bits are copied rather than read through a cast pointer, which keeps the
// reinterpretation well defined.
float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void writeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void writeF32(uint8_t* p, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeU32(p, bits);
}

} // namespace

ParticleDescriptor ParticleDescriptor::fromBytes(const uint8_t* data, size_t size) {
    // Zeroed first and then filled with at most 128 bytes. A short or null input decodes the
    // missing fields as zero, and a longer one is cut at 128.
    uint8_t block[kFileSize] = {};
    if (data && size > 0) std::memcpy(block, data, size < kFileSize ? size : kFileSize);

    ParticleDescriptor d;
    // Bytes 0 to 3 are not read. The rate is stored as an unsigned word and cast back to signed,
    // so a negative rate survives a round trip through toBytes.
    d.emissionRate = static_cast<int32_t>(readU32(block + 4));
    d.lifetime = readF32(block + 8);
    d.particleLifeMin = readF32(block + 12);
    d.particleLifeMax = readF32(block + 16);
    d.direction = readF32(block + 20);
    d.spread = readF32(block + 24);
    // Any non-zero byte means true. Bytes 29 to 31 are skipped, so the next float starts at offset
    // 32.
    d.relativeDirection = block[28] != 0;
    d.speedMin = readF32(block + 32);
    d.speedMax = readF32(block + 36);
    d.gravityMin = readF32(block + 40);
    d.gravityMax = readF32(block + 44);
    d.radialAccelMin = readF32(block + 48);
    d.radialAccelMax = readF32(block + 52);
    d.tangentialAccelMin = readF32(block + 56);
    d.tangentialAccelMax = readF32(block + 60);
    d.sizeStart = readF32(block + 64);
    d.sizeEnd = readF32(block + 68);
    d.sizeVariation = readF32(block + 72);
    d.spinStart = readF32(block + 76);
    d.spinEnd = readF32(block + 80);
    d.spinVariation = readF32(block + 84);
    // Each colour takes four consecutive floats in r, g, b, a order: the start colour at 88 to
    // 100, the end colour at 104 to 116.
    d.colorStart = Colorf(readF32(block + 88), readF32(block + 92), readF32(block + 96), readF32(block + 100));
    d.colorEnd = Colorf(readF32(block + 104), readF32(block + 108), readF32(block + 112), readF32(block + 116));
    d.colorVariation = readF32(block + 120);
    d.alphaVariation = readF32(block + 124);
    return d;
}

void ParticleDescriptor::toBytes(uint8_t out[kFileSize]) const {
    // Clearing first leaves every byte that no field uses as zero.
    std::memset(out, 0, kFileSize);
    writeU32(out + 4, static_cast<uint32_t>(emissionRate));
    writeF32(out + 8, lifetime);
    writeF32(out + 12, particleLifeMin);
    writeF32(out + 16, particleLifeMax);
    writeF32(out + 20, direction);
    writeF32(out + 24, spread);
    out[28] = relativeDirection ? 1 : 0;
    writeF32(out + 32, speedMin);
    writeF32(out + 36, speedMax);
    writeF32(out + 40, gravityMin);
    writeF32(out + 44, gravityMax);
    writeF32(out + 48, radialAccelMin);
    writeF32(out + 52, radialAccelMax);
    writeF32(out + 56, tangentialAccelMin);
    writeF32(out + 60, tangentialAccelMax);
    writeF32(out + 64, sizeStart);
    writeF32(out + 68, sizeEnd);
    writeF32(out + 72, sizeVariation);
    writeF32(out + 76, spinStart);
    writeF32(out + 80, spinEnd);
    writeF32(out + 84, spinVariation);
    const float colors[8] = {colorStart.r, colorStart.g, colorStart.b, colorStart.a,
                             colorEnd.r,   colorEnd.g,   colorEnd.b,   colorEnd.a};
    // Writes the eight colour floats at 88, 92 and on up to 116, the offsets fromBytes reads.
    for (int i = 0; i < 8; ++i) writeF32(out + 88 + 4 * i, colors[i]);
    writeF32(out + 120, colorVariation);
    writeF32(out + 124, alphaVariation);
}

} // namespace QeltEngine
