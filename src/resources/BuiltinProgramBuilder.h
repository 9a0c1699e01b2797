#pragma once
#include <atomic>

namespace QeltEngine {

// Builds the built-in shader programs and hands them to the resource manager
// (ResourceManager::setBuiltinProgram). The programs are the render system's
// own code; it installs its builder with setRenderSystem, so the resource
// manager can ask for them without knowing the shader class.
using BuiltinProgramBuilder = void (*)();

namespace detail {
inline std::atomic<BuiltinProgramBuilder>& builtinProgramBuilderSlot() {
    static std::atomic<BuiltinProgramBuilder> slot{nullptr};
    return slot;
}
} // namespace detail

// The builder, or null while there is no render system.
inline BuiltinProgramBuilder getBuiltinProgramBuilder() { return detail::builtinProgramBuilderSlot().load(); }

} // namespace QeltEngine
