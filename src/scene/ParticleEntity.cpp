/*
 * Drives a particle pool from a descriptor file and draws the particles with the sprite's own
 * texture. setParticle loads the descriptor. fire passes it to the pool to start the emission
 * clock, and update passes it to run the simulation. render draws the base sprite once per live
 * particle, using that particle's colour and matrix. Until setParticle has run there is no
 * descriptor, and fire and update do nothing.
 */
#include "scene/ParticleEntity.h"

#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "foundation/MathConstants.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"

namespace QeltEngine {

ParticleEntity::ParticleEntity() { setName("ParticleEntity"); }

ParticleEntity::~ParticleEntity() = default;

bool ParticleEntity::setParticle(const std::string& descriptorPath, const std::string& texturePath) {
    // The texture is set before the file is opened, so it stays set even when loading fails. The
    // descriptor is replaced by an all-zero one at this point too.
    setTextureInstant(texturePath);
    m_descriptor.reset(new ParticleDescriptor());
    DataStream* stream = ResourceManager::getInstance()->openFile(descriptorPath);
    if (!stream) {
        Log::writeError("Particle file '%s' can't be opened.", descriptorPath.c_str());
        return false;
    }
    // One byte more than a descriptor, to tell a longer file.
    uint8_t block[ParticleDescriptor::kFileSize + 1] = {};
    // A count of 129 means the file is longer than a descriptor. A negative count is taken as zero
    // bytes.
    const int32_t got = stream->read(block, sizeof block);
    stream->release();
    const size_t size = got > 0 ? static_cast<size_t>(got) : 0;
    if (size != ParticleDescriptor::kFileSize)
        Log::writeWarning("Particle file '%s' is not a %u-byte descriptor (%s); %s.", descriptorPath.c_str(),
                          static_cast<unsigned>(ParticleDescriptor::kFileSize),
                          size > ParticleDescriptor::kFileSize ? "longer" : "shorter",
                          size > ParticleDescriptor::kFileSize ? "the rest is ignored" : "the rest reads as zero");
    *m_descriptor = ParticleDescriptor::fromBytes(block, size);
    return true;
}

void ParticleEntity::fire() {
    if (m_descriptor) m_pool.fire(*m_descriptor);
}

void ParticleEntity::update(float dt) {
    if (!m_descriptor) return;
    m_pool.update(*m_descriptor, dt, m_worldMatrix);
}

Matrix44 ParticleEntity::particleMatrix(const Particle& p) const {
    // The birth matrix already carries the emitter's scale and rotation, so
    // neither is applied a second time here. Spin is an angular speed in
    // radians per second.
    Matrix44 m;
    // Steps whose value changes nothing are skipped. For example, size 2 with a particle scale of
    // 0.5 gives s = 1 and no scaling.
    const float s = p.size * m_particlesScale;
    if (s != 1) m.scale(Vector2f(s, s));
    const float angle = p.age * p.spin;
    if (angle != 0) m.rotateZ(angle * 180.0f / kPiF);
    if (p.position.x != 0 || p.position.y != 0) m.translate(p.position);
    // Scale, then rotation, then the offset within the birth space, and finally the birth matrix
    // places the particle in the world.
    m *= p.birthMatrix;
    return m;
}

void ParticleEntity::render() {
    if (!getTexture()) return;
    // The entity's own colour and world matrix are borrowed for each particle and put back
    // afterwards. update hands m_worldMatrix to the pool as the birth matrix of newborns, so
    // leaving a particle's matrix there would place new particles in that particle's space.
    const Colorf savedColor = m_color;
    const Matrix44 savedWorld = m_worldMatrix;
    for (int i = 0; i < m_pool.getAliveCount(); ++i) {
        const Particle& p = m_pool.getParticle(i);
        setChanged(true);
        m_color = p.color;
        m_worldMatrix = particleMatrix(p);
        SpriteEntity::render();
    }
    setChanged(true);
    m_color = savedColor;
    m_worldMatrix = savedWorld;
}

} // namespace QeltEngine
