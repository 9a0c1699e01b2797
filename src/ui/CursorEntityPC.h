#pragma once
#include "ui/MouseCursorEntity.h"

namespace QeltEngine {

// The mouse cursor of this program: either the system pointer shows the
// current state's system cursor (and the entity is hidden), or the pointer is
// hidden and the entity draws the state's sprite (the custom cursor). The
// window's cursor query decides which, from isVisibleSystemCursor.
class CursorEntityPC : public MouseCursorEntity {
public:
    CursorEntityPC();
    bool set(const std::string& name) override;
    void setVisibleSystemCursor(bool visible) override;

private:
    void showSystemPointer();
};

} // namespace QeltEngine
