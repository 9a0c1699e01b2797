#pragma once
#include "foundation/FolderFiles.h"
#include "foundation/RefCounted.h"
#include "foundation/Vector2.h"

#include <string>

namespace QeltEngine {

class RenderedObject;
class Texture;

// Global script helpers for files in the storage folder.

// Storage folder + name resolved for `use` (resolveFolderFile): every helper
// that takes a saved file's name goes through here. False with the Error row
// "<refusal> '<name>': not a file of the storage folder (<why>)." when there
// is no storage folder yet or the name ends outside it; for a name to be
// written or removed, also false with the Error row "<refusal> '<name>': it
// is the engine's own <what>." when it is one of the engine's own files
// (EngineOwnedFiles).
bool resolveSavedFile(const std::string& name, FolderFileUse use, std::string& path, const char* refusal);

// Removes storage path + name (a link there is removed, not its target). A
// missing file is no error; a file that cannot be removed raises
// std::filesystem::filesystem_error (a Lua error in the calling script).
// Refused names get an Error row.
void deleteSavedFile(const std::string& name);

// Writes the window's current pixels to storage path + name as JPEG data,
// whatever the name's extension, replacing the file whole. False with an
// Error row when the name is refused or nothing was written.
bool saveFramebufferToFile(const std::string& name);

// Reads the texture's whole content back from video memory and writes it as
// a PNG file at `path` unchanged (relative to the working directory).
void saveTextureToFile(Texture* texture, const std::string& path);

// A new RGBA texture of the size cut to integers. The script's handle keeps
// it alive (see the Lua registration).
RefPtr<Texture> createEmptyTexture(const Vector2f& size, const std::string& name);

// Renders the object alone into an image of that size and writes it as a
// PNG file to storage path + name; the object stays where it is. False with
// an Error row when the name is refused or no picture was written.
bool renderToFile(RenderedObject* object, const std::string& name, const Vector2f& size);

} // namespace QeltEngine
