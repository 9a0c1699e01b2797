/*
 * The 3D camera entity. On construction it becomes the render system's current camera, and on
 * destruction it clears that slot only if it still holds it. updateMatrix inverts the rigid world
 * matrix to get the view matrix. The projection is rebuilt by buildPerspective, or as an
 * orthographic matrix over the extended world, whenever a setter or a world-size change requires
 * it.
 */
#include "scene3d/Camera.h"

#include "render/RenderSystem.h"
#include "scene3d/Scene3DView.h"

#include <cmath>

namespace QeltEngine {

namespace {
constexpr float kPi = 3.1415927f;
} // namespace

Camera::Camera() {
    setName("Camera");
    m_worldMatrix = Matrix44();
    const Vector2f world = Scene3DView::worldSize();
    // The aspect ratio starts as world width over height, so t = r/aspect in perspective gives the
    // vertical extent.
    m_aspectRatio = world.x / world.y;
    buildPerspective();
    // Each new camera replaces whichever camera was current before it.
    if (RenderSystem* rs = getRenderSystem()) rs->setCurrentCamera(this);
}

Camera::~Camera() {
    // Clears the slot only if this camera is still current, so destroying an older camera leaves a
    // newer one in place.
    if (RenderSystem* rs = getRenderSystem())
        if (rs->getCurrentCamera() == static_cast<RenderCamera*>(this)) rs->setCurrentCamera(nullptr);
}

bool Camera::isOfKind(int kind) const {
    return kind == QELT_KIND_CAMERA || Entity3D::isOfKind(kind);
}

bool Camera::enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                                    ChildTransform& child) {
    return enterRigidScreenTransform(parentWorld, parentScrOpacity, parentChanged, child);
}

void Camera::updateMatrix(const Matrix44* parentMatrix) {
    // The view is recomputed only when the transform changed, as the inverse of the world matrix.
    if (!m_matrixDirty) return;
    composeRigidMatrix(parentMatrix);
    m_worldMatrix.invert(m_viewMatrix);
    m_matrixDirty = false;
}

Matrix44 Camera::perspective(float fov, float aspect, float n, float f, float xShift, float xScale,
                             float yScale) {
    // r is the half-width at the near plane, so fov is the horizontal angle. With fov 90 and n
    // 0.1, tan 45° = 1 gives r = 0.1.
    const float r = n * std::tan(fov * kPi / 180.0f * 0.5f);
    const float l = -r;
    const float t = r / aspect;
    const float b = l / aspect;
    Matrix44 m(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // 2n/(r−l) reduces to 1/tan(fov/2); it is scaled by the world-size factors from
    // buildPerspective.
    m.m[0] = 2 * n / (r - l) * xScale;
    m.m[5] = 2 * n / (t - b) * yScale;
    // For this symmetric frustum (r+l) is 0, so m[8] is just xShift and m[9] is 0.
    m.m[8] = (r + l) / (r - l) + xShift;
    m.m[9] = (t + b) / (t - b);
    // With m[11] = -1 making w = −z, depth −n maps to −1 and −f to +1.
    m.m[10] = -(f + n) / (f - n);
    m.m[11] = -1;
    m.m[14] = -2 * f * n / (f - n);
    return m;
}

Matrix44 Camera::orthographic(float l, float r, float b, float t, float n, float f) {
    Matrix44 m(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Maps [l,r], [b,t] and the depth range onto −1..1 in the same column layout, with m[12..14]
    // holding the translation.
    m.m[0] = 2 / (r - l);
    m.m[5] = 2 / (t - b);
    m.m[10] = -2 / (f - n);
    m.m[12] = -(r + l) / (r - l);
    m.m[13] = -(t + b) / (t - b);
    m.m[14] = -(f + n) / (f - n);
    m.m[15] = 1;
    return m;
}

void Camera::buildPerspective() {
    const Vector2f world = Scene3DView::worldSize();
    // A world 1366 wide gives 1; one 1920 wide gives about 0.711, narrowing the frustum so the 3D
    // framing stays put.
    m_xScale = 1366.0f / world.x;
    m_yScale = 768.0f / world.y;
    m_projMatrix = perspective(m_fov, m_aspectRatio, m_zNear, m_zFar, m_xShift, m_xScale, m_yScale);
}

void Camera::setPerspectiveProjection(float fov, float zNear, float zFar) {
    m_fov = fov;
    m_zNear = zNear;
    m_zFar = zFar;
    // Switching back to perspective clears m_ortho, so later world-size changes rebuild a
    // perspective matrix.
    m_ortho = false;
    buildPerspective();
}

void Camera::setPerspectiveProjection(float fov, float aspectRatio, float zNear, float zFar) {
    m_aspectRatio = aspectRatio;
    setPerspectiveProjection(fov, zNear, zFar);
}

void Camera::setOrthoProjection(float left, float right, float bottom, float top, float zNear, float zFar) {
    m_zNear = zNear;
    m_zFar = zFar;
    // While m_ortho is set, onWorldSizeChanged rebuilds the orthographic matrix from the extended
    // world rectangle.
    m_ortho = true;
    m_projMatrix = orthographic(left, right, bottom, top, zNear, zFar);
    updatePerspectiveProjection();
}

void Camera::updatePerspectiveProjection() {
    if (m_ortho) {
        const Vector2f origin = Scene3DView::extendedWorldOrigin();
        const Vector2f size = Scene3DView::worldSize();
        // y points down: the bottom is the larger value.
        m_projMatrix = orthographic(origin.x, origin.x + size.x, origin.y + size.y, origin.y, m_zNear, m_zFar);
    } else {
        buildPerspective();
    }
}

void Camera::setFOV(float fov) {
    m_fov = fov;
    buildPerspective();
}

void Camera::setZNear(float zNear) {
    m_zNear = zNear;
    buildPerspective();
}

void Camera::setZFar(float zFar) {
    m_zFar = zFar;
    buildPerspective();
}

// Only the vertical extent depends on the aspect ratio, through t = r/aspect; the horizontal
// extent comes from fov alone.
void Camera::setAspectRatio(float aspectRatio) {
    m_aspectRatio = aspectRatio;
    buildPerspective();
}

} // namespace QeltEngine
