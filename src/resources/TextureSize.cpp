/*
 * Checks a size a script asks for: a side that is not finite or whose truncation exceeds
 * kMaxDecodedImageSide logs an error and gives false with 0x0; otherwise each side is cut toward
 * zero.
 */
#include "resources/TextureSize.h"

#include "foundation/Log.h"
#include "resources/ImageCodecs.h"

#include <cmath>

namespace QeltEngine {

bool cutRequestedTextureSize(const char* call, double width, double height, TextureSize& out) {
    out = TextureSize{};
    const double limit = static_cast<double>(kMaxDecodedImageSide);
    // Written so that NaN fails as well.
    const bool usable = std::isfinite(width) && std::isfinite(height) && !(std::trunc(width) > limit) &&
                        !(std::trunc(height) > limit);
    if (!usable) {
        Log::writeError("%s: the size %gx%g is past the largest texture side (%u).", call, width, height,
                        static_cast<unsigned>(kMaxDecodedImageSide));
        return false;
    }
    // 2.9 gives 2, while 0.5 or -3.5 gives 0, so the unsigned cast never sees a negative or
    // fractional-below-one value.
    out.width = width >= 1.0 ? static_cast<uint32_t>(width) : 0;
    out.height = height >= 1.0 ? static_cast<uint32_t>(height) : 0;
    return true;
}

} // namespace QeltEngine
