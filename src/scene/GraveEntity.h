#pragma once
#include "scene/RenderedObject.h"

namespace QeltEngine {

// Where new effectors wait until they are attached: never drawn, never hit,
// never updated (it is inactive and stands outside the tree).
class GraveEntity : public RenderedObject {
public:
    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override {
        (void)point;
        (void)query;
        answer = nullptr;
        return false;
    }
    DrawChilds enterDraw(DrawState& state) override {
        (void)state;
        return DrawChilds::None;
    }
};

} // namespace QeltEngine
