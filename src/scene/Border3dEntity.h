#pragma once
#include "scene/RenderedObject.h"

namespace QeltEngine {

// The bevel of the built-in panels: one or two one-pixel outlines whose
// top-left and bottom-right sides differ in grey, so the panel looks raised
// or sunken. Drawn in screen coordinates; rotation is ignored.
class Border3dEntity : public RenderedObject {
public:
    Border3dEntity();
    ~Border3dEntity() override;

    void render() override;

    Vector2f size{10, 10};
    bool doubled = false;
    bool raised = true;
};

} // namespace QeltEngine
