#pragma once
#include <memory>
#include <string>

namespace QeltEngine {
namespace persistence {

// What the profiles and preferences read from, and send to, the rest of the
// program: the storage folder, the application's defaults, the audio
// manager, the mouse cursor and the window. The application installs its own
// at start-up and removes it when it ends; tests put in their own to watch
// what is applied.
class ProfilesEnvironment {
public:
    virtual ~ProfilesEnvironment() = default;

    // The writable per-user storage folder, ending with "/".
    virtual std::string getStoragePath() = 0;
    // The application descriptor's default volumes and default profile name.
    virtual void getDefaultVolumes(float& music, float& sound, float& voice) = 0;
    virtual std::string getDefaultProfileName() = 0;

    // The audio manager's current volumes; false when there is no audio manager.
    virtual bool getRunningVolumes(float& music, float& sound, float& voice) = 0;
    // The window's requested modes; false when there is no window yet.
    virtual bool getRequestedScreenModes(bool& fullscreen, bool& widescreen) = 0;

    // Each does nothing when its receiver doesn't exist.
    virtual void applyVolumes(float music, float sound, float voice) = 0;
    virtual void applySystemCursorVisible(bool visible) = 0;
    virtual void applyScreenModes(bool fullscreen, bool widescreen) = 0;
};

// The environment in use: the one set, else the installed application's,
// else one with no host (empty storage path, volumes 0.5, no default profile
// name, nothing running, applying does nothing).
ProfilesEnvironment& environment();
// Replaces it (null: back to the application's).
void setEnvironment(std::shared_ptr<ProfilesEnvironment> replacement);
// The application's own, installed at start-up (null removes it).
void installApplicationEnvironment(std::shared_ptr<ProfilesEnvironment> application);

} // namespace persistence
} // namespace QeltEngine
