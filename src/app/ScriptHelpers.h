#pragma once
#include "foundation/RefCounted.h"
#include "foundation/Vector2.h"

#include <string>

namespace QeltEngine {

class RenderedObject;
class Texture;

// Global script helpers for files in the storage folder.

// Removes storage path + name. A missing file is no error; a file that cannot
// be removed raises std::filesystem::filesystem_error (a Lua error in the
// calling script). Names that would leave the storage folder are refused
// with an Error row.
void deleteSavedFile(const std::string& name);

// Whether name stays inside the folder it is appended to: not empty, not
// absolute, no ".." element, no NUL byte.
bool isSafeSavedFileName(const std::string& name);

// Writes the window's current pixels to storage path + name as JPEG data,
// whatever the name's extension. Unsafe names are refused with an Error row.
void saveFramebufferToFile(const std::string& name);

// Reads the texture's whole content back from video memory and writes it as
// a PNG file at `path` unchanged (relative to the working directory).
void saveTextureToFile(Texture* texture, const std::string& path);

// A new RGBA texture of the size cut to integers. The script's handle keeps
// it alive (see the Lua registration).
RefPtr<Texture> createEmptyTexture(const Vector2f& size, const std::string& name);

// Renders the object alone into an image of that size and writes it as a
// PNG file to storage path + name.
void renderToFile(RenderedObject* object, const std::string& name, const Vector2f& size);

} // namespace QeltEngine
