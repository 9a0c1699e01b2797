#include "scene/NinePatchSpriteEntity.h"

#include "render/Surface.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/NinePatchGrid.h"

namespace QeltEngine {

NinePatchSpriteEntity::NinePatchSpriteEntity(const std::string& path) {
    RefPtr<Texture> texture;
    if (!path.empty()) texture = ResourceManager::getInstance()->getTexture(path, true);
    // Loaded at once: the sprite's refresh runs now and sizes the sprite to
    // the image, which also fixes the source size.
    setTexture(texture.get());
}

void NinePatchSpriteEntity::setSize(const Vector2f& size) {
    SpriteEntity::setSize(size);
    if (m_sourceSize.x == 0) m_sourceSize.x = size.x;
    if (m_sourceSize.y == 0) m_sourceSize.y = size.y;
    rebuildPatches();
}

void NinePatchSpriteEntity::setInsets(float left, float top, float right, float bottom) {
    m_insetLeft = left;
    m_insetTop = top;
    m_insetRight = right;
    m_insetBottom = bottom;
    rebuildPatches();
}

void NinePatchSpriteEntity::rebuildPatches() {
    if (m_surfaceCount == 0) return;
    NinePatchGrid grid =
        NinePatchGrid::build(m_size, m_sourceSize, m_insetLeft, m_insetTop, m_insetRight, m_insetBottom);
    // The coordinates are fractions of the image; a padded texture (no
    // non-power-of-two support) holds the image in its top-left share only.
    if (Texture* texture = getTexture()) {
        if (texture->isReady() && texture->getTextureWidth() > 0 && texture->getTextureHeight() > 0) {
            const Vector2f uv = texture->getUVScale();
            for (Vector2f& t : grid.texCoords) t *= uv;
        }
    }
    Surface& surface = m_surfaces[0];
    surface.setVertices(grid.vertices, 16, false);
    surface.setTexCoords(grid.texCoords, 16, false);
    surface.setIndices(grid.indices, 54, false);
    setChanged(true);
}

InputResponder* NinePatchSpriteEntity::leaveFindResponder(const Vector2f& point, ResponderQuery& query,
                                                          InputResponder* childHit) {
    InputResponder* r = RenderedObject::leaveFindResponder(point, query, childHit);
    if (r != this) return r;
    Texture* texture = getTexture();
    if (!texture || !m_hitIsAlphaTested || m_surfaceCount == 0) return this;
    // Judge the pixel that is drawn at the point: map it through the
    // stretched grid back into the image.
    const Surface& surface = m_surfaces[0];
    if (surface.getVertexCount() < 16 || surface.getTexCoordCount() < 16) return this;
    Vector2f t;
    if (!NinePatchGrid::texCoordAt(surface.getVertices(), surface.getTexCoords(), point, t)) return nullptr;
    const Vector2f pixel(t.x * static_cast<float>(texture->getTextureWidth()),
                         t.y * static_cast<float>(texture->getTextureHeight()));
    return texture->isOpaqueAt(pixel) ? this : nullptr;
}

} // namespace QeltEngine
