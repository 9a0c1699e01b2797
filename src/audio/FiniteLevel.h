#pragma once

namespace QeltEngine {

// A volume or a fade's length given by a script or read from a file: NaN and
// the infinities are none (an infinite volume turns every later sample into
// NaN or full scale, and it would be stored with the player). Every volume
// setter asks here. False with the Warning row "<call>: <value> is not a
// finite number; ignored." for such a value.
bool acceptFiniteLevel(const char* call, float value);

} // namespace QeltEngine
