#pragma once
#include "scene/RenderedObject.h"

namespace QeltEngine {

// A plain clipping container: its scissor box clips what it holds, and its
// bounding box (set by its owner) is where pointers hit it.
class ScissorEntity : public RenderedObject {};

} // namespace QeltEngine
