#pragma once
#include "foundation/Colorf.h"
#include "foundation/Matrix44.h"
#include "foundation/Rectangle.h"
#include "foundation/Vector2.h"
#include "render/SurfaceOwner.h"
#include "scene/Entity.h"
#include "scene/WatchedPtr.h"

#include <cstdint>

struct lua_State;

namespace QeltEngine {

struct RenderBatch;
struct RenderTargetArea;
class Shader;
class Surface;
class Texture;

enum EBlendMode : int {
    EBlendModeDisable = 0,
    EBlendModeDefault = 1,
    EBlendModeColorMul = 2,
    EBlendModeColorAdd = 3,
    EBlendModePremultipliedAlpha = 4,
    EBlendModeOverlay = 5,
};

enum ETextureMinFilteringMode : int {
    ETextureFilteringMinNearest = 0,
    ETextureFilteringMinLinear = 1,
};

enum ETextureMagFilteringMode : int {
    ETextureFilteringMagNearest = 0,
    ETextureFilteringMagLinear = 1,
};

// The drawable entity: a local transform, a colour and opacity, a hot spot,
// the surfaces the render system draws, a bounding box, an optional scissor
// box and mask. Every render pass composes world matrices and screen
// opacities down the tree and then draws the order lists.
class RenderedObject : public Entity, public SurfaceOwner {
public:
    RenderedObject();
    ~RenderedObject() override;

    // ---- Entity overrides -------------------------------------------------
    void onParentChanged() override { m_worldDirty = true; }
    void setVisible(bool visible) override;
    bool isOfKind(int kind) const override {
        return kind == QELT_KIND_RENDERED_OBJECT || Entity::isOfKind(kind);
    }
    void setChanged(bool changed) override { m_changed = changed; }
    bool isChanged() const override { return m_worldDirty || m_changed; }
    Vector2f parentToLocal(const Vector2f& point) const override;

    // ---- SurfaceOwner -----------------------------------------------------
    void onSurfaceChanged() override { setChanged(true); }
    void onSurfaceBoundsChanged() override { setBoundingBoxDirty(true); }

    // What the renderer draws of this object: its surfaces with colour,
    // world matrix, blend and texture settings; and, as a render target, the
    // screen area that maps onto its first surface's texture.
    RenderBatch makeRenderBatch();
    RenderTargetArea makeRenderTargetArea();

    // ---- own virtual operations ---------------------------------------------
    virtual const Rectanglef& updateBoundingBox();
    virtual void calculateBoundingBoxFromChildren();
    virtual Rectanglef getScrBoundingBox();
    virtual void setBoundingBox(const Rectanglef& box);
    virtual void render();
    virtual void afterRender() {}
    virtual void drawDebugBorder();
    virtual void setHotSpot(const Vector2f& hotSpot);
    virtual void setWorldMatrixDirty(bool dirty) { m_worldDirty = dirty; }
    virtual void setMaskObject(RenderedObject* mask);
    virtual void setIsMask(bool isMask) { m_isMask = isMask; }
    virtual void setMaskInside(bool inside) { m_maskInside = inside; }
    virtual bool isChangedInHierarchy() const;

    // ---- local values ---------------------------------------------------------
    void setPosition(const Vector2f& p);
    void setXY(float x, float y) { setPosition(Vector2f(x, y)); }
    void setX(float x);
    void setY(float y);
    const Vector2f& getPosition() const { return m_position; }
    float getX() const { return m_position.x; }
    float getY() const { return m_position.y; }
    void setScale(const Vector2f& s);
    void setScale(float s) { setScale(Vector2f(s, s)); }
    void setScale(float x, float y) { setScale(Vector2f(x, y)); }
    void setScaleX(float x);
    void setScaleY(float y);
    const Vector2f& getScale() const { return m_scale; }
    void setRotationDeg(float degrees);
    void setRotationRad(float radians);
    float getRotationDeg() const { return m_rotation; }
    float getRotationRad() const;
    void setOpacity(float opacity);
    float getOpacity() const { return m_opacity; }
    void setColor(float r, float g, float b, float a) { setColor(Colorf(r, g, b, a)); }
    void setColor(const Colorf& color);
    const Colorf& getColor() const { return m_color; }
    void setHotSpot(float x, float y) { setHotSpot(Vector2f(x, y)); }
    const Vector2f& getHotSpot() const { return m_hotSpot; }
    void setBlend(EBlendMode blend);
    EBlendMode getBlend() const { return m_blend; }
    void setTextureMinFilteringMode(ETextureMinFilteringMode m) { m_minFilter = m; }
    ETextureMinFilteringMode getTextureMinFilteringMode() const { return m_minFilter; }
    void setTextureMagFilteringMode(ETextureMagFilteringMode m) { m_magFilter = m; }
    ETextureMagFilteringMode getTextureMagFilteringMode() const { return m_magFilter; }
    void setTextureWrapMode(int mode) { m_wrapMode = mode; }
    int getTextureWrapMode() const { return m_wrapMode; }
    void setShader(Shader* shader);
    Texture* getTexture() const;
    // Null past the surface count (the count may be 0).
    Surface* getSurface(unsigned short index) const;
    Surface* getSurfaces() const { return m_surfaces; }
    uint16_t getSurfacesCount() const { return m_surfaceCount; }
    void setSurfacesCount(uint16_t count);
    void setHitIsAlphaTested(bool tested) { m_hitIsAlphaTested = tested; }
    bool isHitAlphaTested() const { return m_hitIsAlphaTested; }
    void setHitIsPolygon(bool polygon) { m_hitIsPolygon = polygon; }
    bool isHitPolygon() const { return m_hitIsPolygon; }
    void setScissorBox(int left, int top, int right, int bottom);
    bool hasScissorBox() const;
    // The mask while it lives; null once it has died.
    RenderedObject* getMaskObject() const { return m_maskObject.get(); }
    bool isMask() const { return m_isMask; }
    bool isMaskInside() const { return m_maskInside; }
    const Rectanglef& getBoundingBox() { return updateBoundingBox(); }
    void setBoundingBoxDirty(bool dirty) { m_boundingBoxDirty = dirty; }
    RenderedObject* getRenderedParent() const;
    RenderedObject* getAttachedRenderedParent() const;

    // What the render system reads while drawing: the world matrix, and the
    // flag it keeps about custom texture parameters.
    const Matrix44& getWorldMatrix() const { return m_worldMatrix; }
    bool* getTextureSettingsAppliedFlag() { return &m_textureSettingsApplied; }
    bool isWorldMatrixDirty() const { return m_worldDirty; }
    float getScrOpacityField() const { return m_scrOpacity; }

    // ---- screen values --------------------------------------------------------
    Vector2f getScrPosition();
    float getScrX() { return getScrPosition().x; }
    float getScrY() { return getScrPosition().y; }
    void setScrPosition(const Vector2f& p);
    void setScrXY(float x, float y) { setScrPosition(Vector2f(x, y)); }
    void setScrX(float x);
    void setScrY(float y);
    Vector2f getScrScale() const;
    void setScrScale(const Vector2f& s);
    float getScrRotationDeg() const;
    void setScrRotationDeg(float degrees);
    float getScrRotationRad() const;
    void setScrRotationRad(float radians);
    float getScrOpacity() const;
    void setScrOpacity(float opacity);

    // ---- conversions ----------------------------------------------------------
    Vector2f screenToLocal(const Vector2f& point);
    Vector2f localToScreen(const Vector2f& point);
    void directUpdateWorldMatrix();
    void updateWorldMatrix(const Matrix44* parentWorld);

    static void registerLua(lua_State* L);

protected:
    void appendLogDetails(std::string& row, LogRowContext& context) const override;
    // The sprite's size part of a logContent row.
    virtual void appendSizeLog(std::string& row) const { (void)row; }
    // ---- tree walk hooks --------------------------------------------------
    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    DrawChilds enterDraw(DrawState& state) override;
    void leaveDraw(DrawState& state) override;
    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    InputResponder* leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                       InputResponder* childHit) override;
    // Hands the object to the render system (no-op without one).
    void renderThroughSystem();
    // ---- serving as another object's mask ------------------------------------
    // Runs before the stencil opens, with colour writes on: a mask whose
    // shape is content of its own (a render target) brings it up to date.
    virtual void prepareMaskShape() {}
    // Draws the shape into the open stencil: the own surfaces and, while
    // this object is visible, its children. Masks do not nest (the stencil
    // is one), so what a mask draws draws without a mask of its own: a ring
    // a script closes through masks is drawn once, not followed.
    virtual void drawMaskShape();

    Vector2f m_position;
    Vector2f m_scale{1, 1};
    float m_rotation = 0;
    Colorf m_color{1, 1, 1, 1};
    float m_opacity = 1;
    float m_scrOpacity = 1;
    Vector2f m_hotSpot;
    Matrix44 m_worldMatrix;
    bool m_worldDirty = true;
    bool m_changed = false;
    Surface* m_surfaces = nullptr;
    uint16_t m_surfaceCount = 0;
    Rectanglef m_boundingBox;
    bool m_boundingBoxDirty = false;
    float m_scissor[4] = {0, 0, 0, 0};
    bool m_lastShown = true;
    EBlendMode m_blend = EBlendModeDefault;
    int m_wrapMode = 0;
    ETextureMinFilteringMode m_minFilter = ETextureFilteringMinLinear;
    ETextureMagFilteringMode m_magFilter = ETextureFilteringMagLinear;
    bool m_hitIsAlphaTested = true;
    bool m_hitIsPolygon = false;
    // Watched: the mask is any object a script chose, which may die first.
    WatchedPtr<RenderedObject> m_maskObject;
    bool m_isMask = false;
    bool m_maskInside = false;
    bool m_textureSettingsApplied = false;
};

} // namespace QeltEngine
