#pragma once
#include "foundation/Colorf.h"
#include "scene3d/Entity3D.h"

#include <vector>

namespace QeltEngine {

class Skeleton;
class Surface3D;
class Texture;

// The drawable 3D mesh: a colour, surfaces and an optional skeleton. It is
// drawn through the current camera, deforms its first surface on the CPU
// while its skeleton plays (linear-blend skinning of positions), and answers
// the pointer hit test by casting a ray through the current camera against
// the triangles of its first surface.
class RenderedObject3D : public Entity3D {
public:
    RenderedObject3D();
    ~RenderedObject3D() override;

    bool enterFindResponder(const Vector2f& point, ResponderQuery& query, InputResponder*& answer) override;
    DrawChilds enterDraw(DrawState& state) override;
    void leaveDraw(DrawState& state) override;
    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    bool isOfKind(int kind) const override;
    void update(float dt) override;
    bool isChanged() const override { return m_matrixDirty || m_changed; }

    virtual void render();
    virtual void afterRender() {}
    RenderedObject3D* findParentObject3D() const;
    // Point in the extended world (y down): true and the world point hit.
    bool pickAtScreenPosition(const Vector2f& point, Vector3& out) const;
    // Ray in model space against surface 0: true and the world point hit.
    bool pickRay(const Vector3& origin, const Vector3& direction, Vector3& out) const;

    void createCube();
    // A unit sphere of n rings; refused (Error row) when it would need more
    // vertices than 16-bit indices reach.
    void createSphere(int n);
    // Takes ownership. A surface that another object holds is refused.
    void addSurface(Surface3D* surface);
    // Null (with an Error row) for an index outside the list.
    Surface3D* getSurface(int index) const;
    int getSurfaceCount() const { return static_cast<int>(m_surfaces.size()); }

    void setColor(const Colorf& color);
    void setColor(float r, float g, float b, float a) { setColor(Colorf(r, g, b, a)); }
    Colorf getColor() const { return m_color; }
    void setTexture(Texture* texture);

    // Takes ownership and the bind pose of surface 0. The skeleton held
    // before is deleted; a skeleton that another object holds is refused.
    void setSkeleton(Skeleton* skeleton);
    Skeleton* getSkeleton() const { return m_skeleton; }
    void setMode(int mode);
    void play();
    void stop();
    void setFPS(float fps);
    float getFPS() const;
    void setFrame(int frame);
    const Vector3& getPickPosition() const { return m_pickPosition; }

    // Skinning of surface 0 from the bind pose and the bones' skin matrices.
    // Skipped while no bone has changed since the last run.
    void skin();
    // How many times skinning actually ran (for tests and benchmarks).
    uint64_t getSkinCount() const { return m_skinCount; }

    static void registerLua(lua_State* L);

private:
    bool requireSkeleton() const;

    Colorf m_color{1, 1, 1, 1};
    Skeleton* m_skeleton = nullptr;
    std::vector<Surface3D*> m_surfaces;
    std::vector<float> m_bindPositions; // x, y, z of each vertex of surface 0
    Vector3 m_pickPosition;
    bool m_frameSet = false;
    uint64_t m_skinnedPoseVersion = ~uint64_t(0);
    uint64_t m_skinCount = 0;
    std::vector<const float*> m_skinMatrices; // scratch, by bone id
};

} // namespace QeltEngine
