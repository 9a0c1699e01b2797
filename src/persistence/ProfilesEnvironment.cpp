/*
 * Keeps two process-wide slots, each a function-local static shared pointer: one for a replacement
 * set by tests and one for the installed application environment. environment() prefers the
 * replacement, then the application's, then a built-in fallback.
 */
#include "persistence/ProfilesEnvironment.h"

namespace QeltEngine {
namespace persistence {

namespace {

// Used when no application runs (tools, tests that watch nothing): the same
// answers the application's own gives before it exists.
class NoHostEnvironment : public ProfilesEnvironment {
public:
    std::string getStoragePath() override { return std::string(); }
    void getDefaultVolumes(float& music, float& sound, float& voice) override {
        music = sound = voice = 0.5f;
    }
    std::string getDefaultProfileName() override { return std::string(); }
    bool getRunningVolumes(float&, float&, float&) override { return false; }
    bool getRequestedScreenModes(bool&, bool&) override { return false; }
    void applyVolumes(float, float, float) override {}
    void applySystemCursorVisible(bool) override {}
    void applyScreenModes(bool, bool) override {}
};

// A reference returned by environment() stays valid only while its object remains held in its
// slot.
std::shared_ptr<ProfilesEnvironment>& replaced() {
    static std::shared_ptr<ProfilesEnvironment> environment;
    return environment;
}

std::shared_ptr<ProfilesEnvironment>& installed() {
    static std::shared_ptr<ProfilesEnvironment> environment;
    return environment;
}

} // namespace

ProfilesEnvironment& environment() {
    if (replaced()) return *replaced();
    if (installed()) return *installed();
    // Created on first use and kept for the rest of the program.
    static NoHostEnvironment noHost;
    return noHost;
}

void setEnvironment(std::shared_ptr<ProfilesEnvironment> replacement) {
    // Passing null returns lookups to the installed environment or the fallback.
    replaced() = std::move(replacement);
}

void installApplicationEnvironment(std::shared_ptr<ProfilesEnvironment> application) {
    installed() = std::move(application);
}

} // namespace persistence
} // namespace QeltEngine
