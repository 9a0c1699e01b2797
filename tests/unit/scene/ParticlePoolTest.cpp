/*
 * Tests the 128-byte little-endian particle descriptor and the particle pool that emits from it.
 * The descriptor must round-trip through toBytes and fromBytes. Input that is too short reads as
 * zero and input that is too long is cut. The pool must carry fractional particles between
 * updates, cap at kCapacity, age the system toward kStopped or hold it at kEndless, and stay
 * finite on degenerate input. Each pool case calls fire before update, because an unfired pool
 * emits nothing.
 */
#include "scene/ParticleDescriptor.h"
#include "scene/ParticlePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace QeltEngine;

namespace {

// Equal minimum and maximum particle life makes every particle's life exact, so death times and
// fades can be counted. Speed is 100, size 1 and colour white throughout.
ParticleDescriptor descriptor(int rate, float lifetime, float life) {
    ParticleDescriptor d;
    d.emissionRate = rate;
    d.lifetime = lifetime;
    d.particleLifeMin = life;
    d.particleLifeMax = life;
    d.speedMin = d.speedMax = 100;
    d.sizeStart = d.sizeEnd = 1;
    d.colorStart = d.colorEnd = Colorf(1, 1, 1, 1);
    return d;
}

} // namespace

TEST(ParticleDescriptor, DecodesEveryFieldAtItsOffset) {
    ParticleDescriptor d;
    d.emissionRate = 1234;
    d.lifetime = -1;
    d.particleLifeMin = 0.5f;
    d.particleLifeMax = 2.5f;
    d.direction = 0.25f;
    d.spread = 0.75f;
    d.relativeDirection = true;
    d.speedMin = 10;
    d.speedMax = 20;
    d.gravityMin = 30;
    d.gravityMax = 40;
    d.radialAccelMin = -5;
    d.radialAccelMax = 5;
    d.tangentialAccelMin = -6;
    d.tangentialAccelMax = 6;
    d.sizeStart = 1;
    d.sizeEnd = 3;
    d.sizeVariation = 0.5f;
    d.spinStart = 0.1f;
    d.spinEnd = 0.2f;
    d.spinVariation = 0.3f;
    d.colorStart = Colorf(0.1f, 0.2f, 0.3f, 0.4f);
    d.colorEnd = Colorf(0.5f, 0.6f, 0.7f, 0.8f);
    d.colorVariation = 0.9f;
    d.alphaVariation = 0.125f;
    uint8_t block[128];
    // Spot offsets below: the rate at 4, the lifetime float at 8, a flag byte at 28, and the alpha
    // variation float in the last four bytes at 124.
    d.toBytes(block);

    // Spot checks of the little-endian layout itself.
    EXPECT_EQ(block[4], 1234 & 0xFF);
    // 1234 splits into a low byte of 1234 & 0xFF = 210 and a high byte of 1234 >> 8 = 4.
    EXPECT_EQ(block[5], 1234 >> 8);
    float rateLife;
    std::memcpy(&rateLife, block + 8, 4);
    EXPECT_EQ(rateLife, -1.0f);
    EXPECT_EQ(block[28], 1);
    float alphaVar;
    std::memcpy(&alphaVar, block + 124, 4);
    EXPECT_EQ(alphaVar, 0.125f);

    const ParticleDescriptor back = ParticleDescriptor::fromBytes(block, sizeof block);
    EXPECT_EQ(back.emissionRate, 1234);
    EXPECT_EQ(back.lifetime, -1.0f);
    EXPECT_EQ(back.particleLifeMax, 2.5f);
    EXPECT_EQ(back.spread, 0.75f);
    EXPECT_TRUE(back.relativeDirection);
    EXPECT_EQ(back.tangentialAccelMin, -6.0f);
    EXPECT_EQ(back.spinVariation, 0.3f);
    EXPECT_EQ(back.colorStart, d.colorStart);
    EXPECT_EQ(back.colorEnd, d.colorEnd);
    EXPECT_EQ(back.alphaVariation, 0.125f);
}

TEST(ParticleDescriptor, ShortInputIsZeroFilledAndLongInputCut) {
    ParticleDescriptor d = descriptor(7, 3, 1);
    d.alphaVariation = 0.5f;
    uint8_t block[200];
    // With every byte preset to 0xFF, any field that fromBytes read past the given length would
    // show up as garbage rather than as the required zero.
    std::memset(block, 0xFF, sizeof block);
    d.toBytes(block);
    // Twelve bytes reach only through the lifetime float at offset 8, so particleLifeMin and every
    // field after it come back zero.
    const ParticleDescriptor shortOne = ParticleDescriptor::fromBytes(block, 12);
    EXPECT_EQ(shortOne.emissionRate, 7);
    EXPECT_EQ(shortOne.lifetime, 3.0f);
    EXPECT_EQ(shortOne.particleLifeMin, 0.0f);
    EXPECT_EQ(shortOne.alphaVariation, 0.0f);
    // With 200 bytes the extra tail is ignored and the 128-byte fields decode as written.
    const ParticleDescriptor longOne = ParticleDescriptor::fromBytes(block, sizeof block);
    EXPECT_EQ(longOne.alphaVariation, 0.5f);
    // A null pointer with length zero gives an all-default descriptor.
    const ParticleDescriptor none = ParticleDescriptor::fromBytes(nullptr, 0);
    EXPECT_EQ(none.emissionRate, 0);
}

TEST(ParticlePool, EmissionCarriesTheFractionalParticle) {
    ParticlePool pool;
    // A lifetime of -1 keeps the system endless, so its age reports the kEndless marker instead of
    // a count.
    const ParticleDescriptor d = descriptor(6, -1, 10);
    pool.fire(d);
    EXPECT_EQ(pool.getSystemAge(), ParticlePool::kEndless);
    // 6 per second for 0.25 s is 1.5: one particle now, 0.5 carried. The next 0.25 s adds 1.5 to
    // make 2.0, which gives two more (3 in all) and a carry of 0.
    pool.update(d, 0.25f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), 1);
    EXPECT_FLOAT_EQ(pool.getEmissionCarry(), 0.5f);
    pool.update(d, 0.25f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), 3);
    EXPECT_FLOAT_EQ(pool.getEmissionCarry(), 0.0f);
    // Endless emission never ages.
    EXPECT_EQ(pool.getSystemAge(), ParticlePool::kEndless);
}

TEST(ParticlePool, PoolCapsAtFiveHundred) {
    ParticlePool pool;
    // 1000 per second for a whole second asks for 1000 particles. The pool stops at kCapacity, and
    // with a life of 100 none die to make room on the second update.
    const ParticleDescriptor d = descriptor(1000, -1, 100);
    pool.fire(d);
    pool.update(d, 1.0f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), ParticlePool::kCapacity);
    pool.update(d, 1.0f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), ParticlePool::kCapacity);
}

TEST(ParticlePool, LifetimeStopsEmissionAndParticlesRunOut) {
    ParticlePool pool;
    const ParticleDescriptor d = descriptor(10, 2, 1);
    pool.fire(d);
    // 10 per second for 1 s emits 10 particles, each one 1 s old.
    pool.update(d, 1.0f, Matrix44());
    EXPECT_EQ(pool.getSystemAge(), 1.0f);
    EXPECT_EQ(pool.getAliveCount(), 10);
    pool.update(d, 1.0f, Matrix44()); // age reaches 2: stopped, the 10 die (age 1 >= life 1)
    EXPECT_EQ(pool.getSystemAge(), ParticlePool::kStopped);
    EXPECT_EQ(pool.getAliveCount(), 0);
    pool.update(d, 1.0f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), 0);
}

TEST(ParticlePool, StopKeepsOrKillsLiveParticles) {
    ParticlePool pool;
    const ParticleDescriptor d = descriptor(100, -1, 10);
    pool.fire(d);
    // 100 per second for 0.1 s makes 10 particles.
    pool.update(d, 0.1f, Matrix44());
    ASSERT_EQ(pool.getAliveCount(), 10);
    // stop(false) only halts emission, so the 10 live particles (life 10) survive the next update.
    // stop(true) removes them at once.
    pool.stop(false);
    pool.update(d, 0.1f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), 10);
    pool.stop(true);
    EXPECT_EQ(pool.getAliveCount(), 0);
    // Without fire nothing is emitted.
    ParticlePool idle;
    // An unfired pool gets no emission from update.
    idle.update(d, 1.0f, Matrix44());
    EXPECT_EQ(idle.getAliveCount(), 0);
}

TEST(ParticlePool, SpreadZeroFliesStraightUpAndStaysInTheArea) {
    ParticlePool pool;
    ParticleDescriptor d = descriptor(200, -1, 10);
    d.sizeStart = 1;
    d.sizeVariation = 0;
    pool.fire(d);
    Matrix44 world;
    world.translate(300, 200);
    // 200 per second for 0.5 s is 100 particles. Positions stay near the emitter's origin despite
    // the 300, 200 translation, because each particle keeps the world matrix of its birth in
    // birthMatrix.
    pool.update(d, 0.5f, world);
    ASSERT_EQ(pool.getAliveCount(), 100);
    for (int i = 0; i < pool.getAliveCount(); ++i) {
        const Particle& p = pool.getParticle(i);
        EXPECT_NEAR(p.velocity.x, 0, 1e-3);
        EXPECT_NEAR(p.velocity.y, -100, 1e-3);
        EXPECT_GE(p.position.x, -2);
        EXPECT_LT(p.position.x, 2);
        EXPECT_EQ(p.size, 1.0f);
        EXPECT_EQ(p.birthMatrix, world);
    }
}

TEST(ParticlePool, ParticlesAtTheOriginStayFinite) {
    // A zero emission area puts every particle exactly on the origin, where
    // the radial direction has no length.
    ParticlePool pool;
    ParticleDescriptor d = descriptor(50, -1, 10);
    // Radial and tangential acceleration both depend on the particle's direction from the origin,
    // which has no length here.
    d.radialAccelMin = d.radialAccelMax = 30;
    d.tangentialAccelMin = d.tangentialAccelMax = 20;
    pool.setGenerateAreaSize(Vector2f(0, 0));
    pool.fire(d);
    pool.update(d, 0.1f, Matrix44());
    ASSERT_EQ(pool.getAliveCount(), 5);
    for (int step = 0; step < 5; ++step) pool.update(d, 0.1f, Matrix44());
    for (int i = 0; i < pool.getAliveCount(); ++i) {
        const Particle& p = pool.getParticle(i);
        EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y));
        EXPECT_TRUE(std::isfinite(p.velocity.x) && std::isfinite(p.velocity.y));
    }
    // Motionless ones too.
    ParticlePool still;
    // With no speed either, the particle has no velocity to fall back on; it still moves to
    // negative y, the same direction as the spread-zero case's velocity.
    d.speedMin = d.speedMax = 0;
    still.setGenerateAreaSize(Vector2f(0, 0));
    still.fire(d);
    still.update(d, 0.1f, Matrix44());
    still.update(d, 0.1f, Matrix44());
    ASSERT_GT(still.getAliveCount(), 0);
    EXPECT_TRUE(std::isfinite(still.getParticle(0).position.y));
    EXPECT_LT(still.getParticle(0).position.y, 0); // pushed along "up"
}

TEST(ParticlePool, ZeroLifeParticlesDieWithoutNaN) {
    ParticlePool pool;
    // A life of 0 would make the size step (5 - 1) / 0; it must come out 0. 10 per second for 0.5
    // s makes five particles.
    ParticleDescriptor d = descriptor(10, -1, 0);
    d.sizeEnd = 5;
    pool.fire(d);
    pool.update(d, 0.5f, Matrix44());
    ASSERT_EQ(pool.getAliveCount(), 5);
    EXPECT_EQ(pool.getParticle(0).sizeDelta, 0.0f);
    pool.update(d, 0.1f, Matrix44());
    EXPECT_EQ(pool.getAliveCount(), 1); // the old five died, one new
}

TEST(ParticlePool, ColourAndSizeFadeTowardTheirEnds) {
    ParticlePool pool;
    ParticleDescriptor d = descriptor(10, -1, 2);
    d.colorStart = Colorf(1, 1, 1, 1);
    d.colorEnd = Colorf(0, 0, 0, 0);
    d.sizeStart = 1;
    d.sizeEnd = 3;
    pool.fire(d);
    // 10 per second for 0.1 s emits exactly one particle.
    pool.update(d, 0.1f, Matrix44()); // one particle, age 0
    ASSERT_EQ(pool.getAliveCount(), 1);
    const ParticleDescriptor quiet = descriptor(0, -1, 2);
    // A rate of 0 adds nothing. One second of a two-second life is halfway, so alpha goes from 1
    // to 0.5 and size from 1 to 2.
    pool.update(quiet, 1.0f, Matrix44());
    const Particle& p = pool.getParticle(0);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-5);
    EXPECT_NEAR(p.size, 2.0f, 1e-5);
}
