#pragma once
#include "scene/RenderedObject.h"

namespace QeltEngine {

// Where new effectors wait until they are attached: never drawn, never hit,
// never updated (it is inactive and stands outside the tree).
class GraveEntity : public RenderedObject {
public:
    InputResponder* findResponder(const Vector2f& point, ResponderQuery& query) override {
        (void)point;
        (void)query;
        return nullptr;
    }
    void draw() override {}
};

} // namespace QeltEngine
