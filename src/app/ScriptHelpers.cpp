#include "app/ScriptHelpers.h"

#include "app/IPlatform.h"
#include "app/QeltApplication.h"
#include "foundation/EngineOwnedFiles.h"
#include "foundation/FolderFiles.h"
#include "foundation/Log.h"
#include "foundation/RefCounted.h"
#include "render/RenderSystem.h"
#include "resources/ImageCodecs.h"
#include "resources/PixelsBuffer.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "resources/TextureSize.h"
#include "scene/DrawHandlerErrors.h"
#include "scene/QeltKind.h"
#include "scene/RTTObject.h"
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"
#include "script/ScriptManager.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace QeltEngine {

namespace {

// Depth first from the object: a child that is not drawable is skipped with
// its subtree. A child whose rendered parent is the one just recomputed
// needs only its own step; one queued to move elsewhere climbs its new
// chain. A stack of what is still to do: a subtree of any depth takes no
// machine stack, and time in proportion to its size.
void updateRenderedTree(RenderedObject* object) {
    object->directUpdateWorldMatrix();
    std::vector<RenderedObject*> toVisit{object};
    while (!toVisit.empty()) {
        RenderedObject* parent = toVisit.back();
        toVisit.pop_back();
        for (Entity* child : parent->getChilds()) {
            if (!child || !child->isOfKind(QELT_KIND_RENDERED_OBJECT)) continue;
            auto* rendered = static_cast<RenderedObject*>(child);
            if (rendered->getParent() == parent) {
                // What directUpdateWorldMatrix does for the last step.
                const bool dirty = rendered->isWorldMatrixDirty();
                rendered->setWorldMatrixDirty(true);
                rendered->updateWorldMatrix(&parent->getWorldMatrix());
                if (dirty) rendered->setWorldMatrixDirty(true);
            } else {
                rendered->directUpdateWorldMatrix();
            }
            toVisit.push_back(rendered);
        }
    }
}

} // namespace

bool resolveSavedFile(const std::string& name, FolderFileUse use, std::string& path, const char* refusal) {
    QeltApplication* app = getApplication();
    IPlatform* platform = app ? app->getPlatform() : nullptr;
    const std::string folder = platform ? platform->getStoragePath() : std::string();
    std::string why = "there is no storage folder yet";
    if (!folder.empty() && resolveFolderFile(folder, name, use, path, why)) {
        // Reading one of the engine's own files harms nothing.
        std::string owner;
        if (use == FolderFileUse::Read || !EngineOwnedFiles::isReserved(path, &owner)) return true;
        Log::writeError("%s '%s': it is the engine's own %s.", refusal, printableName(name).c_str(), owner.c_str());
        return false;
    }
    Log::writeError("%s '%s': not a file of the storage folder (%s).", refusal, printableName(name).c_str(),
                    why.c_str());
    return false;
}

void deleteSavedFile(const std::string& name) {
    // Saved-file names may come from what players type (profile names); they
    // never reach outside the storage folder. A link is removed, never what
    // it points to.
    std::string path;
    if (!resolveSavedFile(name, FolderFileUse::Replace, path, "Refusing to delete")) return;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path), ec);
    // A folder on the way that is a file holds no file: nothing to delete,
    // as for any missing file.
    if (ec && ec != std::errc::not_a_directory)
        throw std::filesystem::filesystem_error("cannot remove", std::filesystem::path(path), ec);
}

bool saveFramebufferToFile(const std::string& name) {
    std::string path;
    if (!resolveSavedFile(name, FolderFileUse::Replace, path, "Refusing to save the screen as")) return false;
    RenderSystem* renderSystem = getRenderSystem();
    if (!renderSystem) {
        Log::writeError("saveFramebufferToFile: there is no render system.");
        return false;
    }
    std::string why;
    const bool saved = replaceFileThroughTemporary(
        path, [renderSystem](const std::string& temporary) { return renderSystem->saveScreenshot(temporary); },
        why);
    if (!saved)
        Log::writeError("saveFramebufferToFile: '%s' was not written: %s.", printableName(name).c_str(), why.c_str());
    return saved;
}

namespace {

bool writeTexturePng(Texture* texture, const std::string& path) {
    if (!texture) {
        Log::writeError("saveTextureToFile: no texture for '%s'.", printableName(path).c_str());
        return false;
    }
    std::unique_ptr<PixelsBuffer> pixels = texture->extractContent();
    if (!pixels || pixels->getWidth() <= 0 || pixels->getHeight() <= 0) {
        Log::writeError("saveTextureToFile: texture '%s' has no content to write to '%s'.",
                        texture->getRelativePath().c_str(), printableName(path).c_str());
        return false;
    }
    return write_png_file(pixels->getData(), static_cast<uint32_t>(pixels->getWidth()),
                          static_cast<uint32_t>(pixels->getHeight()), path);
}

} // namespace

void saveTextureToFile(Texture* texture, const std::string& path) {
    // Written where the name says (the working folder's files are the
    // game's own), but a name with control characters is refused: it would
    // reach the log rows raw through the picture writer.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f) {
            Log::writeError("saveTextureToFile: refusing the name '%s': it holds a control character.",
                            printableName(path).c_str());
            return;
        }
    }
    if (EngineOwnedFiles::refuse("saveTextureToFile", path)) return;
    writeTexturePng(texture, path);
}

RefPtr<Texture> createEmptyTexture(const Vector2f& size, const std::string& name) {
    TextureSize cut;
    if (!cutRequestedTextureSize("createEmptyTexture", size.x, size.y, cut)) return RefPtr<Texture>();
    return ResourceManager::getInstance()->createTexture(name, cut.width, cut.height, TPF_RGBA);
}

bool renderToFile(RenderedObject* object, const std::string& name, const Vector2f& size) {
    if (!object) {
        Log::writeError("renderToFile: no object to render into '%s'.", printableName(name).c_str());
        return false;
    }
    std::string path;
    if (!resolveSavedFile(name, FolderFileUse::Replace, path, "Refusing to render into")) return false;
    TextureSize cut;
    if (!cutRequestedTextureSize("renderToFile", size.x, size.y, cut)) return false;
    const uint32_t width = cut.width, height = cut.height;
    if (width == 0 || height == 0) {
        Log::writeError("renderToFile: %s cannot be rendered into '%s' at the size %gx%g.",
                        object->getNamesChain(false).c_str(), printableName(name).c_str(),
                        static_cast<double>(size.x), static_cast<double>(size.y));
        return false;
    }

    RTTObject* target = new RTTObject(static_cast<int32_t>(width), static_cast<int32_t>(height));
    // Goes with the frame's destructions however this call ends: a handler
    // the draw runs may leave it by an error or os.exit.
    struct Release {
        WatchedPtr<RTTObject> target;
        ~Release() {
            try {
                RTTObject* t = target.get();
                if (t && !t->isDestroyRequested()) t->destroy();
            } catch (...) {
                // Asking for a destruction reports through the log only.
            }
        }
    } release{WatchedPtr<RTTObject>(target)};
    target->setName("renderToFileRTT");
    target->setManuallyUpdated(true);
    // The object is drawn where it is instead of being moved under the
    // target: in the live tree a move waits for the pending pass at the end
    // of the frame, which would leave the picture empty, and moving it back
    // and forth would reorder its parent's children.
    bool drawn = false;
    std::exception_ptr handlerError;
    {
        const DrawHandlerErrors::ScriptCallDraw ownWalk;
        try {
            drawn = target->drawContentNow(object);
        } catch (...) {
            handlerError = std::current_exception();
        }
    }
    // Its matrices were composed under the target: recomputed from its own
    // parent now, and again by the next frame's pass. Then a handler's
    // error leaves with the call, no file written.
    updateRenderedTree(object);
    object->setWorldMatrixDirty(true);
    if (handlerError) std::rethrow_exception(handlerError);

    std::string why = "there is no render system";
    const bool saved =
        drawn && replaceFileThroughTemporary(
                     path, [target](const std::string& temporary) { return writeTexturePng(target->getTexture(), temporary); },
                     why);
    if (!saved)
        Log::writeError("renderToFile: %s was not written to '%s': %s.", object->getNamesChain(false).c_str(),
                        printableName(name).c_str(), why.c_str());
    return saved;
}

} // namespace QeltEngine
