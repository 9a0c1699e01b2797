#pragma once

namespace QeltEngine {

// One decoded Y'CbCr frame as the decoder holds it: Y, U, V and (unused by
// both decoders) A plane pointers, then their row strides in bytes.
struct VideoFramePlanes {
    unsigned char* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
};

} // namespace QeltEngine
