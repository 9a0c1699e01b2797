#pragma once
#include "foundation/Colorf.h"
#include <cstddef>
#include <cstdint>

namespace QeltEngine {

// The emitter's settings as stored in a particle file: one block of 128
// little-endian bytes, read whole. There is no magic and no version; a short
// file leaves the rest of the block zero.
struct ParticleDescriptor {
    static constexpr size_t kFileSize = 128;

    int32_t emissionRate = 0;  // particles per second
    float lifetime = 0;        // seconds of emission; -1 endless
    float particleLifeMin = 0;
    float particleLifeMax = 0;
    float direction = 0;       // radians, 0 points up
    float spread = 0;          // radians
    bool relativeDirection = false;
    float speedMin = 0;
    float speedMax = 0;
    float gravityMin = 0;
    float gravityMax = 0;
    float radialAccelMin = 0;
    float radialAccelMax = 0;
    float tangentialAccelMin = 0;
    float tangentialAccelMax = 0;
    float sizeStart = 0;
    float sizeEnd = 0;
    float sizeVariation = 0;
    float spinStart = 0;
    float spinEnd = 0;
    float spinVariation = 0;
    Colorf colorStart;
    Colorf colorEnd;
    float colorVariation = 0;
    float alphaVariation = 0;

    // Decodes the first min(size, 128) bytes; the rest counts as zero.
    static ParticleDescriptor fromBytes(const uint8_t* data, size_t size);
    // The 128-byte file block of these values.
    void toBytes(uint8_t out[kFileSize]) const;
};

} // namespace QeltEngine
