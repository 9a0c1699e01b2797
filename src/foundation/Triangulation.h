#pragma once
#include "foundation/Vector2.h"
#include <vector>

namespace QeltEngine {

// Cuts a simple polygon into triangles by ear clipping. The outline must run
// counter-clockwise on the y-down screen. outVertices becomes a copy of the
// polygon, outIndices three 16-bit indices per triangle. False (both outputs
// empty) for fewer than 3 points, more than 65536, or an outline where no
// corner can be cut (the other orientation, all points on a line, some
// self-crossing outlines).
bool triangulation(const std::vector<Vector2f>& polygon, std::vector<Vector2f>& outVertices,
                   std::vector<unsigned short>& outIndices);

} // namespace QeltEngine
