/*
 * Implements the finite-number check that the volume setters run on a level before storing it.
 */
#include "audio/FiniteLevel.h"

#include "foundation/Log.h"

#include <cmath>

namespace QeltEngine {

bool acceptFiniteLevel(const char* call, float value) {
    if (std::isfinite(value)) return true;
    Log::writeWarning("%s: %g is not a finite number; ignored.", call, static_cast<double>(value));
    return false;
}

} // namespace QeltEngine
