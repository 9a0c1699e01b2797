/*
 * Backs the Lua globals that hand game extras to the desktop. Setting a wallpaper picks the
 * picture that best fits the desktop's aspect and checks its name. It then decodes the picture
 * (PNG by signature, otherwise JPEG) into packed RGB rows, writes them as a BMP through a
 * temporary file in the Documents or storage folder, and passes the result to the desktop. The
 * screensaver and folder-copy calls resolve their paths against the executable folder, the
 * resource root or the saved files, and hand them to the desktop and file helpers.
 */
#include "app/DesktopIntegration.h"

#include "app/IPlatform.h"
#include "app/QeltApplication.h"
#include "app/ScriptHelpers.h"
#include "foundation/DataStream.h"
#include "foundation/FileSystem.h"
#include "foundation/FolderFiles.h"
#include "foundation/Log.h"
#include "platform/os/DesktopCalls.h"
#include "platform/os/UserFolders.h"
#include "platform/window/Video.h"
#include "render/RenderSystem.h"
#include "resources/ImageCodecs.h"
#include "resources/ResourceManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace QeltEngine {

namespace {

IPlatform* platform() {
    QeltApplication* app = getApplication();
    return app ? app->getPlatform() : nullptr;
}

// The executable's folder, ending in "/".
std::string executableFolderPath() {
    IPlatform* p = platform();
    return p ? p->getResourceRoot() : std::string();
}

// Decoded pixels as tightly packed top-down RGB rows.
struct RgbImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

bool isPng(DataStream* stream) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t head[8] = {};
    // The stream is put back where it was, so whichever decoder follows reads the picture from its
    // first byte.
    const uint32_t start = stream->tell();
    const bool png = stream->read(head, sizeof head) == static_cast<int32_t>(sizeof head) &&
                     std::memcmp(head, signature, sizeof head) == 0;
    stream->seek(start);
    return png;
}

bool decodeToRgb(DataStream* stream, RgbImage& image) {
    TextureSize imageSize, textureSize;
    uint32_t memory = 0;
    uint8_t* data = nullptr;
    uint32_t bytesPerPixel = 3;
    if (isPng(stream)) {
        TexturePixelFormat format = TPF_RGBA;
        // The format is in and out: the decoder reports the layout it actually produced.
        data = decodePngImage(stream, imageSize, textureSize, format, memory);
        // A grey picture decodes to one byte a pixel.
        bytesPerPixel = format == TPF_RGBA ? 4 : format == TPF_RGB ? 3 : 1;
    } else {
        data = decodeJpegImage(stream, imageSize, textureSize, true, memory);
    }
    if (!data) return false;
    // From here the unique_ptr frees the decoded buffer with delete[] on every return.
    std::unique_ptr<uint8_t[]> owned(data);
    image.width = imageSize.width;
    image.height = imageSize.height;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
    // Rows are laid out at the texture's width; the picture sits top-left.
    for (uint32_t y = 0; y < image.height; ++y) {
        // For example, a 300-pixel-wide RGBA picture in a 512-wide texture starts row y at y *
        // 2048. Only the first 300 pixels are read, and each one keeps its first three bytes and
        // drops the fourth.
        const uint8_t* row = data + static_cast<size_t>(y) * textureSize.width * bytesPerPixel;
        uint8_t* out = image.pixels.data() + static_cast<size_t>(y) * image.width * 3;
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * bytesPerPixel;
            if (bytesPerPixel == 1) std::memset(out + x * 3, pixel[0], 3);
            else std::memcpy(out + x * 3, pixel, 3);
        }
    }
    // A picture with a zero dimension counts as a failed decode even though the buffer was
    // produced.
    return image.width > 0 && image.height > 0;
}

} // namespace

// For example, a 1366x768 desktop (about 1.778) is 0.178 from 16:10 and 0.445 from 4:3, so the
// wide picture wins. A 1024x768 desktop picks 4:3. An exact tie, such as 1.4667, goes to the wide
// picture. An aspect of 0 picks 4:3.
bool isWidePictureBetter(float aspect) {
    const float d1 = std::fabs(aspect - 1.3333334f);
    const float d2 = std::fabs(aspect - 1.6f);
    return d2 <= d1;
}

// An empty result, with no usable Documents folder and no platform, is what setSystemWallpaper
// reports as having no folder.
std::string getWallpaperFolder() {
    std::string documents = createSpecialFolderPath(kFolderDocuments, "");
    if (!documents.empty() && isFolderWritable(documents)) return documents;
    IPlatform* p = platform();
    return p ? p->getStoragePath() : std::string();
}

bool writeImageResourceAsBmp(const std::string& resourcePath, const std::string& bmpPath) {
    ResourceManager* resources = ResourceManager::getInstance();
    // Decoded pixels at the picture's own size, whatever the textures need.
    RenderSystem* renderSystem = getRenderSystem();
    // The current setting is saved here and restored straight after decoding, whether decoding
    // worked or not; without a render system there is nothing to toggle.
    const bool nonPowerOfTwo = renderSystem ? renderSystem->isTextureNonPowerOfTwoSupport() : true;
    if (renderSystem) renderSystem->setTextureNonPowerOfTwoSupport(true);

    RgbImage image;
    bool decoded = false;
    DataStream* stream = resources->openFile(resourcePath);
    if (stream) {
        decoded = decodeToRgb(stream, image);
        stream->release();
    }
    if (renderSystem) renderSystem->setTextureNonPowerOfTwoSupport(nonPowerOfTwo);

    // The failures are reported only after the texture setting has been restored, so no early
    // return leaves it changed.
    if (!stream) {
        Log::writeError("setSystemWallpaper: picture '%s' not found.", resourcePath.c_str());
        return false;
    }
    if (!decoded) {
        Log::writeError("setSystemWallpaper: '%s' is not a JPEG or PNG picture.", resourcePath.c_str());
        return false;
    }
    // A failed write leaves no partial file, and a symbolic link at the
    // target is replaced, never followed.
    std::string why;
    const bool ok = replaceFileThroughTemporary(
        bmpPath,
        [&image](const std::string& temporary) {
            return writeBmpFile(image.pixels.data(), image.width, image.height, temporary);
        },
        why);
    if (!ok)
        Log::writeError("setSystemWallpaper: '%s' could not be written: %s.", printableName(bmpPath).c_str(),
                        why.c_str());
    return ok;
}

bool setSystemWallpaper(const std::string& picture4x3, const std::string& pictureWide) {
    int width = 0, height = 0;
    sdl::getDesktopSize(width, height);
    // A desktop reported with zero height gives aspect 0 and so the 4:3 picture.
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    const std::string& chosen = isWidePictureBetter(aspect) ? pictureWide : picture4x3;

    const std::string fileName = ExtractFileName(chosen) + ".bmp";
    std::string why;
    // The output file is named after the chosen picture with ".bmp" appended, and a slash in it is
    // refused. The BMP therefore always lands directly inside the wallpaper folder.
    if (!checkFolderFileName(fileName, why) || fileName.find('/') != std::string::npos) {
        Log::writeError("setSystemWallpaper: refusing the picture name '%s'.", printableName(chosen).c_str());
        return false;
    }
    const std::string folder = getWallpaperFolder();
    if (folder.empty()) {
        Log::writeError("setSystemWallpaper: there is no folder for the wallpaper.");
        return false;
    }
    const std::string bmpPath = getAbsolutePath(folder + fileName);
    if (!writeImageResourceAsBmp(chosen, bmpPath)) return false;
    // The result is the desktop's acceptance; a BMP that was written but refused stays in the
    // folder.
    return setDesktopWallpaper(bmpPath);
}

void setSystemScreensaver(const std::string& path) {
    // Without a platform the prefix is empty and the path is passed as given.
    const std::string full = executableFolderPath() + path;
    // Only the exact lower-case extension marks an installer.
    selectDesktopScreensaver(full, ExtractFileExtention(full) == "exe");
}

void copyIntoSpecialFolder(const std::string& source, const std::string& destination, int folderId) {
    // The game's own folder: links there are the installer's and are
    // followed; only the name itself must not climb out.
    std::string why;
    if (!checkFolderFileName(source, why)) {
        Log::writeError("Refusing to copy '%s': not a file of the game's folder (%s).", printableName(source).c_str(),
                        why.c_str());
        return;
    }
    const std::string folder = getSpecialFolderPath(folderId, true);
    if (folder.empty()) {
        Log::writeWarning("There is no folder to copy '%s' into.", printableName(source).c_str());
        return;
    }
    // The source is joined to the resource manager's root, not the platform's resource root, and
    // the copy replaces an existing destination.
    copyFileIntoFolder(ResourceManager::getInstance()->getResourceRoot() + source, folder,
                       destination, true, "Copying a game file");
}

void copySavedIntoSpecialFolder(int folderId, const std::string& source, const std::string& destination) {
    std::string sourcePath;
    // When the saved file cannot be resolved for reading, nothing is copied and the resolver's
    // refusal message stands as the only report.
    if (!resolveSavedFile(source, FolderFileUse::Read, sourcePath, "Refusing to copy")) return;
    const std::string folder = getSpecialFolderPath(folderId, true);
    if (folder.empty()) {
        Log::writeWarning("There is no folder to copy '%s' into.", printableName(source).c_str());
        return;
    }
    copyFileIntoFolder(sourcePath, folder, destination, true, "Copying a saved file");
}

} // namespace QeltEngine
