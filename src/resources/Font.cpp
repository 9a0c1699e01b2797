/*
 * Opens a font file through the resource manager and passes the stream to the subclass's
 * loadFromStream with no page texture, so bitmap fonts load their own pages. Open and parse
 * failures are only logged.
 */
#include "resources/Font.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "resources/ResourceManager.h"

namespace QeltEngine {

Font::Font(const std::string& relativePath, const std::string& cacheKey) : Resource(relativePath, cacheKey) {}

void Font::load() {
    const std::string& path = getRelativePath();
    DataStream* stream = ResourceManager::getInstance()->openFile(path);
    if (!stream) {
        Log::writeError("Invalid font path: \"%s\".", path.c_str());
        return;
    }
    RefPtr<DataStream> holder(stream);
    stream->release(); // the RefPtr keeps the reference openFile gave
    if (!loadFromStream(stream, nullptr)) Log::writeError("Invalid font data: \"%s\".", path.c_str());
}

} // namespace QeltEngine
