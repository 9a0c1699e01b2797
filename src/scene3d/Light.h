#pragma once
#include "render/Render3D.h"
#include "scene3d/Entity3D.h"

namespace QeltEngine {

// The 3D entity that lights 3D meshes: a type, three colours and a position.
// A light registers with the render system at construction (at most eight
// are held; a ninth is refused and destroyed) and leaves it at destruction.
class Light : public Entity3D, public RenderLight {
public:
    enum ELightType : int {
        ELightTypePoint = 0,
        ELightTypeDirectional = 1,
        ELightTypeSpot = 2,
    };

    Light();
    ~Light() override;

    bool enterScreenTransform(const Matrix44* parentWorld, float parentScrOpacity, bool parentChanged,
                              ChildTransform& child) override;
    bool isOfKind(int kind) const override;
    void update(float dt) override { (void)dt; }
    void updateMatrix(const Matrix44* parentMatrix) override;

    void setLightType(ELightType type) { m_lightType = type; }
    ELightType getLightType() const { return m_lightType; }
    void setDiffuseColor(const Colorf& c) { m_diffuseColor = c; }
    void setSpecularColor(const Colorf& c) { m_specularColor = c; }
    void setAmbientColor(const Colorf& c) { m_ambientColor = c; }
    const Colorf& getDiffuseColor() const override { return m_diffuseColor; }
    const Colorf& getSpecularColor() const override { return m_specularColor; }
    const Colorf& getAmbientColor() const override { return m_ambientColor; }

    int getRenderLightType() const override { return m_lightType; }
    Vector3 getLightPosition() const override { return m_position; }
    const Matrix44& getLightWorldMatrix() const override { return m_worldMatrix; }
    // False for a light the render system refused.
    bool isRegistered() const { return m_registered; }

    static void registerLua(lua_State* L);

private:
    ELightType m_lightType = ELightTypePoint;
    Colorf m_diffuseColor{1, 1, 1, 1};
    Colorf m_specularColor{1, 1, 1, 1};
    Colorf m_ambientColor{0.2f, 0.2f, 0.2f, 1};
    bool m_registered = false;
};

} // namespace QeltEngine
