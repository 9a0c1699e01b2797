// The scene's drawables handed to the 2D draw and to render targets.
#include "render/opengl/RenderSystemOGL.h"

#include "render/Surface.h"
#include "scene/RenderedObject.h"

namespace QeltEngine {

namespace {

// Copies everything the draw needs out of the object into one RenderBatch, so drawing and
// texture-settings application work from the same values. When getSurfaces() returns null, the
// count is forced to 0 instead of asking the object for it.
RenderBatch batchOf(RenderedObject* object) {
    RenderBatch batch;
    batch.surfaces = object->getSurfaces();
    batch.surfaceCount = object->getSurfaces() ? object->getSurfacesCount() : 0;
    batch.color = object->getColor();
    batch.world = object->getWorldMatrix();
    batch.blendMode = object->getBlend();
    batch.textureWrapMode = object->getTextureWrapMode();
    batch.textureMinFilter = object->getTextureMinFilteringMode();
    batch.textureMagFilter = object->getTextureMagFilteringMode();
    batch.textureSettingsApplied = object->getTextureSettingsAppliedFlag();
    return batch;
}

} // namespace

void RenderSystemOGL::render(RenderedObject* object) {
    if (!object) return;
    RenderBatch batch = batchOf(object);
    renderBatch(batch);
}

void RenderSystemOGL::applyTextureSettings(RenderedObject* object) {
    if (!object) return;
    RenderBatch batch = batchOf(object);
    applyTextureSettings(batch);
}

// A null target leaves render-target mode and goes back to the window. Otherwise the area takes
// the texture of the object's first surface plus its screen placement. With no first surface the
// texture is null, and the area overload then returns without switching.
void RenderSystemOGL::setRenderTarget(RenderedObject* target) {
    if (!target) {
        leaveRenderTarget();
        return;
    }
    Surface* first = target->getSurface(0);
    RenderTargetArea area;
    area.texture = first ? first->getTexture() : nullptr;
    area.screenPosition = target->getScrPosition();
    area.screenScale = target->getScrScale();
    area.hotSpot = target->getHotSpot();
    area.rotationDeg = target->getRotationDeg();
    setRenderTarget(area);
}

} // namespace QeltEngine
