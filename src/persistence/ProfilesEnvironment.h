#pragma once
#include <memory>
#include <string>

namespace QeltEngine {
namespace persistence {

// What the profiles and preferences read from, and send to, the rest of the
// program: the storage folder, the application's defaults, the audio
// manager, the mouse cursor and the window. The running program uses the
// application's own (ApplicationProfilesEnvironment.cpp); tests put in their
// own to watch what is applied.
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

// The environment in use: the application's unless one was set.
ProfilesEnvironment& environment();
// Replaces it (null: back to the application's).
void setEnvironment(std::shared_ptr<ProfilesEnvironment> replacement);

// The application's environment; defined beside its wiring.
std::shared_ptr<ProfilesEnvironment> makeApplicationEnvironment();

} // namespace persistence
} // namespace QeltEngine
