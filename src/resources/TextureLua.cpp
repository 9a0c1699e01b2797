#include "resources/Texture.h"

#include "resources/PixelsBuffer.h"
#include "foundation/LuaCheckedPtrBinding.h"

#include <luabind/adopt_policy.hpp>

namespace QeltEngine {

namespace {
// Lua owns the buffers it is given: collecting one frees it, and destroy()
// only lets go of the pixels early, so a later use reads an empty buffer
// instead of freed memory.
PixelsBuffer* extractWhole(Texture& texture) { return texture.extractContent().release(); }
PixelsBuffer* extractRect(Texture& texture, int x, int y, int width, int height) {
    return texture.extractContent(x, y, width, height).release();
}
void updateFromBuffer(Texture& texture, const PixelsBuffer& buffer) { texture.updateContent(buffer); }
} // namespace

void Texture::registerLua(lua_State* L) {
    using namespace luabind;
    module(L)[
        class_<PixelsBuffer>("PixelsBuffer")
            .def("setPixel", &PixelsBuffer::setPixel)
            .def("getPixel", &PixelsBuffer::getPixel)
            .def("destroy", &PixelsBuffer::destroy)
            .def("getWidth", &PixelsBuffer::getWidth)
            .def("getHeight", &PixelsBuffer::getHeight),
        class_<Texture, Resource, LuaCheckedPtr<Texture>>("Texture")
            .def("getOriginalWidth", &Texture::getOriginalWidth)
            .def("getOriginalHeight", &Texture::getOriginalHeight)
            .def("updateContent", &updateFromBuffer)
            .def("extractContent", &extractWhole, adopt(result))
            .def("extractContent", &extractRect, adopt(result))
    ];
}

} // namespace QeltEngine
