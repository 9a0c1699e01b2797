#pragma once

namespace QeltEngine {

// The drawable a surface belongs to: told when the surface's geometry or
// look changed, so it redraws and measures itself again.
class SurfaceOwner {
public:
    virtual void onSurfaceChanged() = 0;
    virtual void onSurfaceBoundsChanged() = 0;

protected:
    ~SurfaceOwner() = default;
};

} // namespace QeltEngine
