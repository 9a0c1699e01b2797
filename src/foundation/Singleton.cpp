/*
 * Names a refused singleton by its demangled class name, without namespaces, when
 * SingletonTeardown logs that refusal.
 */
#include "foundation/Singleton.h"

#include "foundation/Log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace QeltEngine {

namespace {

// The class's own name, without its namespaces.
std::string managerName(const std::type_info& manager) {
    int status = 0;
    // The demangled buffer is allocated with malloc, so it is freed with std::free.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(manager.name(), nullptr, nullptr, &status),
                                                     std::free);
    // If demangling fails, the raw type name is used.
    std::string name = status == 0 && demangled ? demangled.get() : manager.name();
    const std::string::size_type last = name.rfind("::");
    // "QeltEngine::InputDispatcher" becomes "InputDispatcher".
    return last == std::string::npos ? name : name.substr(last + 2);
}

} // namespace

void SingletonTeardown::refuse(const std::type_info& manager) {
    Log::writeError("%s: refused, the manager has been destroyed at exit and is not made again.",
                    managerName(manager).c_str());
}

} // namespace QeltEngine
