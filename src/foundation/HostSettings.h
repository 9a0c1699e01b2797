#pragma once
#include "foundation/Vector2.h"
#include <string>

namespace QeltEngine {

// What the lower layers (resources, render, audio, scene, the window) read of
// the running application: a few settings and one service. The application
// installs its answer at start-up and removes it when it ends; with none
// installed (unit tests, tools) get() is null and each caller keeps its own
// default, so nothing below the application includes it.
class HostSettings {
public:
    virtual ~HostSettings() = default;

    // Textures build their hit-test masks with this alpha threshold.
    virtual unsigned char getMinAlphaTestedValue() const = 0;
    // The render system reads these once, when it is created.
    virtual bool useShaders() const = 0;
    virtual bool checkGLErrors() const = 0;
    // Entities and clipping compositions outline themselves while on.
    virtual bool isDebugBorderActive() const = 0;
    // The world's origin is the base rectangle's corner (the root never moves).
    virtual bool isWorldOriginAtBaseRect() const = 0;
    virtual Vector2f getBaseWorldSize() const = 0;
    // A message box with the localised text of `key`, or `fallbackText`.
    virtual void displayLocalizedMessage(const std::string& key, const std::string& fallbackText) = 0;

    // The installed settings, or null.
    static HostSettings* get();
    // Pass null to remove.
    static void install(HostSettings* settings);
};

} // namespace QeltEngine
