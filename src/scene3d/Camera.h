#pragma once
#include "render/Render3D.h"
#include "scene3d/Entity3D.h"

namespace QeltEngine {


// The 3D entity that supplies the projection and view for 3D drawing. Every
// new camera becomes the render system's current camera. The perspective is
// sized for the extended world of 1366 x 768, so a 3D scene keeps its
// framing whatever the window's world size.
class Camera : public Entity3D, public RenderCamera {
public:
    Camera();
    ~Camera() override;

    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    bool isOfKind(int kind) const override;
    void update(float dt) override { (void)dt; }
    void updateMatrix(const Matrix44* parentMatrix) override;

    void setPerspectiveProjection(float fov, float zNear, float zFar);
    void setPerspectiveProjection(float fov, float aspectRatio, float zNear, float zFar);
    // The bounds are replaced by the extended world rectangle (see
    // updatePerspectiveProjection); only the depth range is kept.
    void setOrthoProjection(float left, float right, float bottom, float top, float zNear, float zFar);
    // Rebuilds the projection for the current window size.
    void updatePerspectiveProjection();
    void setFOV(float fov);
    void setZNear(float zNear);
    void setZFar(float zFar);
    void setAspectRatio(float aspectRatio);
    float getFOV() const { return m_fov; }
    float getZNear() const { return m_zNear; }
    float getZFar() const { return m_zFar; }
    float getAspectRatio() const { return m_aspectRatio; }
    bool isOrtho() const { return m_ortho; }
    void setXShift(float, float) {}
    void recalculateShift(const Vector2f&) {}

    const Matrix44& getProjMatrix() const override { return m_projMatrix; }
    const Matrix44& getViewMatrix() const override { return m_viewMatrix; }
    void onWorldSizeChanged() override { updatePerspectiveProjection(); }

    static Matrix44 perspective(float fov, float aspect, float n, float f, float xShift, float xScale,
                                float yScale);
    static Matrix44 orthographic(float l, float r, float b, float t, float n, float f);

    static void registerLua(lua_State* L);

private:
    void buildPerspective();

    Matrix44 m_projMatrix;
    Matrix44 m_viewMatrix;
    float m_fov = 90;
    float m_zNear = 0.1f;
    float m_zFar = 10000;
    float m_aspectRatio = 1366.0f / 768.0f;
    float m_xShift = 0;
    float m_xScale = 1;
    float m_yScale = 1;
    bool m_ortho = false;
};

} // namespace QeltEngine
