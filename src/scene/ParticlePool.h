#pragma once
#include "foundation/Colorf.h"
#include "foundation/Matrix44.h"
#include "foundation/Vector2.h"
#include "scene/ParticleDescriptor.h"
#include <array>

namespace QeltEngine {

// One live particle. Position and velocity are in the emitter's local space
// of the moment the particle was born; the birth matrix places that space.
struct Particle {
    Vector2f position;
    Vector2f velocity;
    float gravity = 0;
    float radialAccel = 0;
    float tangentialAccel = 0;
    float spin = 0;
    float spinDelta = 0;
    float size = 0;
    float sizeDelta = 0;
    Colorf color;
    Colorf colorDelta;
    float age = 0;
    float lifetime = 0;
    Matrix44 birthMatrix;
};

// The emitter's simulation: a fixed pool of particles, the emission clock and
// the per-frame motion. Kept apart from the drawing so it runs without a
// window.
class ParticlePool {
public:
    static constexpr int kCapacity = 500;
    static constexpr float kStopped = -2.0f;
    static constexpr float kEndless = -1.0f;

    // Ages, moves and retires the live particles, then emits new ones at the
    // descriptor's rate; each newborn takes emitterWorld as its birth matrix.
    void update(const ParticleDescriptor& d, float dt, const Matrix44& emitterWorld);

    void fire(const ParticleDescriptor& d) { m_systemAge = d.lifetime == -1.0f ? kEndless : 0.0f; }
    void stop(bool killAll) {
        m_systemAge = kStopped;
        if (killAll) m_aliveCount = 0;
    }

    int getAliveCount() const { return m_aliveCount; }
    float getSystemAge() const { return m_systemAge; }
    float getEmissionCarry() const { return m_emissionCarry; }
    const Particle& getParticle(int index) const { return m_particles[index]; }

    void setGenerateAreaSize(const Vector2f& size) { m_generateAreaSize = size; }
    const Vector2f& getGenerateAreaSize() const { return m_generateAreaSize; }

    // min + (max - min) * (rand() % 1000) / 1000; the C generator is seeded
    // with the time on first use.
    static float randomFloat(float min, float max);

private:
    void emitOne(const ParticleDescriptor& d, const Matrix44& emitterWorld);

    std::array<Particle, kCapacity> m_particles;
    float m_systemAge = kStopped;
    float m_emissionCarry = 0;
    int m_aliveCount = 0;
    Vector2f m_generateAreaSize{4, 4};
};

} // namespace QeltEngine
