/*
 * Checks a stream's frame size against the decoder's limits and writes an Error row that names the
 * file when it refuses.
 */
#include "media/VideoDecoder.h"

#include "foundation/Log.h"

#include <algorithm>

namespace QeltEngine {

bool VideoDecoder::frameSizeAllowed(const char* path, long long width, long long height) const {
    const char* name = path ? path : "";
    if (width <= 0 || height <= 0) {
        Log::writeError("Video '%s' refused: its frames are %lldx%lld.", name, width, height);
        return false;
    }
    // The caller's side limit is capped at kDefaultMaxFrameSide. A texture limit of 16384 still
    // allows only 8192, and one of 4096 allows 4096.
    const long long side = std::min<long long>(m_maxFrameSide, kDefaultMaxFrameSide);
    // Both tests apply. An 8192x8192 stream fits the side limit, but its 67108864 pixels exceed
    // 7680*4320 = 33177600, so it is refused.
    if (width > side || height > side || width * height > kMaxFramePixels) {
        Log::writeError("Video '%s' refused: its frames of %lldx%lld are larger than %lldx%lld or %lld pixels.",
                        name, width, height, side, side, kMaxFramePixels);
        return false;
    }
    return true;
}

} // namespace QeltEngine
