/*
 * Simulates an emitter's particles in a fixed array of 500, of which the first m_aliveCount are
 * live. fire sets the system age. update ages and moves each live particle, retires dead ones by
 * moving the last live one into their slot, then emits new particles. A fractional carry lets low
 * rates emit across several frames. emitOne draws each newborn's starting values from the
 * descriptor's ranges, and derives per-second deltas that bring size, spin and colour to their end
 * values as its life runs out.
 */
#include "scene/ParticlePool.h"

#include "foundation/MathConstants.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace QeltEngine {

float ParticlePool::randomFloat(float min, float max) {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        std::srand(static_cast<unsigned>(std::time(nullptr)));
    }
    // k runs from 0 to 999, so the result covers min up to just below max. For example, min 1, max
    // 3 and k 500 give 2. With min above max the range runs downward.
    const int k = std::rand() % 1000;
    return min + (max - min) * (static_cast<float>(k) / 1000.0f);
}

namespace {

// Deltas per second of a value that must reach `end` at the end of a life. A
// zero life dies in the next update before it is drawn again, so it changes
// nothing instead of dividing by zero.
float perSecond(float end, float start, float lifetime) {
    return lifetime > 0 ? (end - start) / lifetime : 0.0f;
}

} // namespace

void ParticlePool::update(const ParticleDescriptor& d, float dt, const Matrix44& emitterWorld) {
    // The negative markers, endless and stopped, never advance. A counting age switches to stopped
    // once it reaches the lifetime; live particles then keep moving, but no new ones are emitted.
    if (m_systemAge >= 0) {
        m_systemAge += dt;
        if (m_systemAge >= d.lifetime) m_systemAge = kStopped;
    }

    int i = 0;
    while (i < m_aliveCount) {
        Particle& p = m_particles[i];
        p.age += dt;
        if (p.age >= p.lifetime) {
            --m_aliveCount;
            // The last live particle moves into slot i and i is not advanced, so that particle is
            // aged in this same pass. Each particle is aged once per update.
            if (i != m_aliveCount) p = m_particles[m_aliveCount];
            continue;
        }
        // The radial direction of a particle sitting exactly on the emitter's
        // origin is its direction of flight (straight up when it does not
        // move), so the accelerations stay finite.
        Vector2f n = p.position;
        float length = n.length();
        if (length == 0) {
            n = p.velocity;
            length = n.length();
            if (length == 0) {
                n = Vector2f(0, -1);
                length = 1;
            }
        }
        n /= length;
        // The tangent is the radial direction turned a quarter turn, so tangential acceleration
        // swirls the particle around the origin.
        const Vector2f tangent(-n.y, n.x);
        const Vector2f acceleration = n * p.radialAccel + tangent * p.tangentialAccel;
        p.velocity += acceleration * dt;
        // Gravity is added to the y velocity only, in the birth space.
        p.velocity.y += p.gravity * dt;
        p.position += p.velocity * dt;
        p.spin += p.spinDelta * dt;
        p.size += p.sizeDelta * dt;
        p.color.r += p.colorDelta.r * dt;
        p.color.g += p.colorDelta.g * dt;
        p.color.b += p.colorDelta.b * dt;
        p.color.a += p.colorDelta.a * dt;
        ++i;
    }

    if (m_systemAge == kStopped) return;
    // Example: rate 30 and dt 0.016 add 0.48 per frame. The carry goes 0.48, then 0.96, then 1.44,
    // which emits one particle and keeps 0.44.
    const float r = dt * static_cast<float>(d.emissionRate) + m_emissionCarry;
    // A non-finite or negative rate emits nothing and keeps no carry.
    if (!(r > 0) || !std::isfinite(r)) {
        m_emissionCarry = 0;
        return;
    }
    const float countF = std::trunc(r);
    m_emissionCarry = r - countF;
    // The count is capped at the capacity before conversion to long, so a huge rate cannot
    // overflow it. The loop also stops when the pool is full.
    const long count = countF > kCapacity ? kCapacity : static_cast<long>(countF);
    for (long n = 0; n < count && m_aliveCount < kCapacity; ++n) emitOne(d, emitterWorld);
}

void ParticlePool::emitOne(const ParticleDescriptor& d, const Matrix44& emitterWorld) {
    Particle& p = m_particles[m_aliveCount];
    p.age = 0;
    p.lifetime = randomFloat(d.particleLifeMin, d.particleLifeMax);
    const float x = randomFloat(-m_generateAreaSize.x / 2, m_generateAreaSize.x / 2);
    const float y = randomFloat(-m_generateAreaSize.y / 2, m_generateAreaSize.y / 2);
    p.position = Vector2f(x, y);
    // The angle is spread evenly across the spread, centred on the direction minus a quarter turn.
    // Direction 0 then gives a velocity of (0, -speed).
    float angle = randomFloat(0, d.spread) + d.direction - kPiF / 2 - d.spread / 2;
    if (d.relativeDirection) angle += kPiF / 2;
    const float speed = randomFloat(d.speedMin, d.speedMax);
    p.velocity = Vector2f(std::cos(angle), std::sin(angle)) * speed;
    p.gravity = randomFloat(d.gravityMin, d.gravityMax);
    p.radialAccel = randomFloat(d.radialAccelMin, d.radialAccelMax);
    p.tangentialAccel = randomFloat(d.tangentialAccelMin, d.tangentialAccelMax);
    // The start value is picked between the descriptor's start and a point the variation fraction
    // of the way toward the end. Example: start 1, end 3, variation 0.5, a pick of 1.5 and a life
    // of 2 s give a delta of 0.75 per second.
    p.size = randomFloat(d.sizeStart, d.sizeStart + (d.sizeEnd - d.sizeStart) * d.sizeVariation);
    p.sizeDelta = perSecond(d.sizeEnd, p.size, p.lifetime);
    p.spin = randomFloat(d.spinStart, d.spinStart + (d.spinEnd - d.spinStart) * d.spinVariation);
    p.spinDelta = perSecond(d.spinEnd, p.spin, p.lifetime);
    const Colorf& s = d.colorStart;
    const Colorf& e = d.colorEnd;
    p.color.r = randomFloat(s.r, s.r + (e.r - s.r) * d.colorVariation);
    p.color.g = randomFloat(s.g, s.g + (e.g - s.g) * d.colorVariation);
    p.color.b = randomFloat(s.b, s.b + (e.b - s.b) * d.colorVariation);
    p.color.a = randomFloat(s.a, s.a + (e.a - s.a) * d.alphaVariation);
    p.colorDelta = Colorf(perSecond(e.r, p.color.r, p.lifetime), perSecond(e.g, p.color.g, p.lifetime),
                          perSecond(e.b, p.color.b, p.lifetime), perSecond(e.a, p.color.a, p.lifetime));
    // Each particle keeps the emitter's world matrix from its birth, so later moves of the emitter
    // do not drag particles already in flight.
    p.birthMatrix = emitterWorld;
    ++m_aliveCount;
}

} // namespace QeltEngine
