#pragma once
#include "scene/SpriteEntity.h"

#include <cstdint>

struct lua_State;

namespace QeltEngine {

class RenderSystem;

// A sprite whose texture is drawn from its own children: every frame, or in
// manual mode only when asked.
class RTTObject : public SpriteEntity {
public:
    RTTObject(int32_t width, int32_t height);

    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_RTT_OBJECT || SpriteEntity::isOfKind(kind);
    }
    void render() override;
    void afterRender() override;

    virtual void manuallyUpdate() { m_updateRequested = true; }
    virtual void updateNow();
    // Draws `content` alone into the texture now, as if it were this
    // entity's only child, without moving it: an entity of the live tree
    // stays where it is (a move would wait for the pending pass, so the
    // texture would miss it). Its subtree's world matrices and screen
    // opacities are left relative to this entity; the caller puts them back.
    // False when there is nothing to draw with.
    bool drawContentNow(Entity* content);
    virtual void setManuallyUpdated(bool manual) { m_manuallyUpdated = manual; }
    virtual bool isManuallyUpdated() const { return m_manuallyUpdated; }

    bool isUpdateDue() const { return !m_manuallyUpdated || m_updateRequested; }

    static void registerLua(lua_State* L);

protected:
    // Children belong in the texture only: while no redraw is due they are
    // not drawn onto the window either.
    bool drawsChilds() const override { return isUpdateDue(); }
    // As a mask, the shape is the quad: its children are drawn into the
    // texture first, with colour writes on, and the target is left before
    // the stencil opens.
    void prepareMaskShape() override;
    void drawMaskShape() override;
    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;

private:
    // The texture's quad, as the window shows it.
    void drawQuad(RenderSystem& rs);

    bool m_manuallyUpdated = false;
    bool m_updateRequested = false;
};

} // namespace QeltEngine
