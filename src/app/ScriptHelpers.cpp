#include "app/ScriptHelpers.h"

#include "app/IPlatform.h"
#include "app/QeltApplication.h"
#include "foundation/Log.h"
#include "foundation/RefCounted.h"
#include "render/RenderSystem.h"
#include "resources/ImageCodecs.h"
#include "resources/PixelsBuffer.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/EntityManager.h"
#include "scene/QeltKind.h"
#include "scene/RTTObject.h"
#include "scene/RenderedObject.h"
#include "script/ScriptManager.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace QeltEngine {

namespace {

std::string storagePath() {
    QeltApplication* app = getApplication();
    IPlatform* platform = app ? app->getPlatform() : nullptr;
    if (!platform) throw std::runtime_error("there is no storage folder yet");
    return platform->getStoragePath();
}

// A size component cut toward zero; negative, NaN or absurd values give 0 or
// the decoders' largest side rather than a wrapped-around unsigned size.
uint32_t cutToSide(float value) {
    if (!(value >= 1.0f)) return 0;
    if (value >= static_cast<float>(kMaxDecodedImageSide)) return kMaxDecodedImageSide;
    return static_cast<uint32_t>(value);
}

// Depth first from the object: a child that is not drawable is skipped with
// its subtree.
void updateRenderedTree(RenderedObject* object) {
    object->directUpdateWorldMatrix();
    for (Entity* child : object->getChilds()) {
        if (child && child->isOfKind(QELT_KIND_RENDERED_OBJECT))
            updateRenderedTree(static_cast<RenderedObject*>(child));
    }
}

} // namespace

bool isSafeSavedFileName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false; // a drive letter
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

void deleteSavedFile(const std::string& name) {
    // Saved-file names may come from what players type (profile names); they
    // never reach outside the storage folder.
    if (!isSafeSavedFileName(name)) {
        Log::writeError("Refusing to delete '%s': not a file of the storage folder.", name.c_str());
        return;
    }
    std::filesystem::remove(std::filesystem::path(storagePath() + name));
}

void saveFramebufferToFile(const std::string& name) {
    if (!isSafeSavedFileName(name)) {
        Log::writeError("Refusing to save the screen as '%s': not a file of the storage folder.", name.c_str());
        return;
    }
    RenderSystem* renderSystem = getRenderSystem();
    if (!renderSystem) {
        Log::writeError("saveFramebufferToFile: there is no render system.");
        return;
    }
    renderSystem->saveScreenshot(storagePath() + name);
}

void saveTextureToFile(Texture* texture, const std::string& path) {
    if (!texture) {
        Log::writeError("saveTextureToFile: no texture for '%s'.", path.c_str());
        return;
    }
    std::unique_ptr<PixelsBuffer> pixels = texture->extractContent();
    if (!pixels || pixels->getWidth() <= 0 || pixels->getHeight() <= 0) {
        Log::writeError("saveTextureToFile: texture '%s' has no content to write to '%s'.",
                        texture->getRelativePath().c_str(), path.c_str());
        return;
    }
    write_png_file(pixels->getData(), static_cast<uint32_t>(pixels->getWidth()),
                   static_cast<uint32_t>(pixels->getHeight()), path);
}

RefPtr<Texture> createEmptyTexture(const Vector2f& size, const std::string& name) {
    return ResourceManager::getInstance()->createTexture(name, cutToSide(size.x), cutToSide(size.y), TPF_RGBA);
}

void renderToFile(RenderedObject* object, const std::string& name, const Vector2f& size) {
    if (!object) {
        Log::writeError("renderToFile: no object to render into '%s'.", name.c_str());
        return;
    }
    if (!isSafeSavedFileName(name)) {
        Log::writeError("Refusing to render into '%s': not a file of the storage folder.", name.c_str());
        return;
    }
    EntityManager* entities = EntityManager::getInstance();
    // The parent the object is on its way to counts as its parent.
    Entity* parent = entities->getQueuedParent(object);
    if (!parent) parent = object->getParent();
    if (!parent) {
        // Without a parent to go back to, the object would stay under the
        // render-to-texture entity and be destroyed with it.
        Log::writeError("renderToFile: %s has no parent; it is not rendered into '%s'.",
                        object->getNamesChain(false).c_str(), name.c_str());
        return;
    }
    const std::string path = storagePath() + name;

    RTTObject* target = new RTTObject(static_cast<int32_t>(cutToSide(size.x)),
                                      static_cast<int32_t>(cutToSide(size.y)));
    target->setName("renderToFileRTT");
    target->setManuallyUpdated(true);

    entities->attachEntity(object, target);
    target->directUpdateWorldMatrix();
    updateRenderedTree(object);
    target->updateNow();
    entities->attachEntity(object, parent);

    saveTextureToFile(target->getTexture(), path);
    if (!target->isDestroyRequested()) target->destroy();
}

} // namespace QeltEngine
