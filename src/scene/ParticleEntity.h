#pragma once
#include "scene/ParticleDescriptor.h"
#include "scene/ParticlePool.h"
#include "scene/SpriteEntity.h"

#include <memory>
#include <string>

struct lua_State;

namespace QeltEngine {

// A sprite that draws its quad once per live particle of a pool of 500. The
// particle file (a 128-byte descriptor) sets the emission rate, lifetimes,
// direction and spread, speed, gravity, radial and tangential acceleration,
// and the start and end values of size, spin and colour.
class ParticleEntity : public SpriteEntity {
public:
    ParticleEntity();
    ~ParticleEntity() override;

    void update(float dt) override;
    void render() override;

    bool setParticle(const std::string& descriptorPath, const std::string& texturePath);
    void fire();
    void stopParticle(bool killAll) { m_pool.stop(killAll); }
    int getParticleAlive() const { return m_pool.getAliveCount(); }

    void setLifetime(float v) { if (m_descriptor) m_descriptor->lifetime = v; }
    float getLifetime() const { return m_descriptor ? m_descriptor->lifetime : 0; }
    void setSpread(float v) { if (m_descriptor) m_descriptor->spread = v; }
    float getSpread() const { return m_descriptor ? m_descriptor->spread : 0; }
    void setSpeedMin(float v) { if (m_descriptor) m_descriptor->speedMin = v; }
    float getSpeedMin() const { return m_descriptor ? m_descriptor->speedMin : 0; }
    void setSpeedMax(float v) { if (m_descriptor) m_descriptor->speedMax = v; }
    float getSpeedMax() const { return m_descriptor ? m_descriptor->speedMax : 0; }
    void setParticleLifeMin(float v) { if (m_descriptor) m_descriptor->particleLifeMin = v; }
    float getParticleLifeMin() const { return m_descriptor ? m_descriptor->particleLifeMin : 0; }
    void setParticleLifeMax(float v) { if (m_descriptor) m_descriptor->particleLifeMax = v; }
    float getParticleLifeMax() const { return m_descriptor ? m_descriptor->particleLifeMax : 0; }
    void setNumberOfEmissions(int v) { if (m_descriptor) m_descriptor->emissionRate = v; }
    int getNumberOfEmissions() const { return m_descriptor ? m_descriptor->emissionRate : 0; }

    void setGenerateAreaSize(float width, float height) { m_pool.setGenerateAreaSize(Vector2f(width, height)); }
    void setParticlesScale(float scale) { m_particlesScale = scale; }
    float getParticlesScale() const { return m_particlesScale; }

    const ParticlePool& getPool() const { return m_pool; }
    const ParticleDescriptor* getDescriptor() const { return m_descriptor.get(); }
    // The world matrix a particle is drawn with.
    Matrix44 particleMatrix(const Particle& p) const;

    static void registerLua(lua_State* L);

private:
    std::unique_ptr<ParticleDescriptor> m_descriptor;
    ParticlePool m_pool;
    float m_particlesScale = 1;
};

} // namespace QeltEngine
