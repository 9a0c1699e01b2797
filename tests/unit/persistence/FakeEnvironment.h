/*
 * Fakes the engine side the persistence code calls. The get methods hand back whatever the public
 * fields hold, and the apply methods record each call as one text line in applied, for tests to
 * compare. Running volumes and requested screen modes report failure until hasAudio or hasWindow
 * is set. makeManager gives each caller a new profiles manager wrapper, which is freed when the
 * returned pointer goes.
 */
#pragma once
#include "foundation/Singleton.h"
#include "persistence/ProfilesEnvironment.h"
#include "persistence/ProfilesManager.h"
#include <memory>
#include <string>
#include <vector>

// Stands in for the application, the audio manager, the cursor and the
// window, and writes down what the profiles send them.
class FakeEnvironment : public QeltEngine::persistence::ProfilesEnvironment {
public:
    std::string storage;
    float defaults[3] = {0.5f, 0.5f, 0.5f};
    std::string defaultProfileName;
    // While false, getRunningVolumes returns false and leaves its arguments untouched.
    bool hasAudio = false;
    float running[3] = {0.0f, 0.0f, 0.0f};
    bool hasWindow = false;
    bool requestedFullscreen = false, requestedWidescreen = false;
    // Entries read like "volumes 0.5 0.5 0.75", "system cursor 1" or "screen 10" for fullscreen
    // without widescreen.
    std::vector<std::string> applied;

    std::string getStoragePath() override { return storage; }
    void getDefaultVolumes(float& m, float& s, float& v) override {
        m = defaults[0]; s = defaults[1]; v = defaults[2];
    }
    std::string getDefaultProfileName() override { return defaultProfileName; }
    bool getRunningVolumes(float& m, float& s, float& v) override {
        if (!hasAudio) return false;
        m = running[0]; s = running[1]; v = running[2];
        return true;
    }
    bool getRequestedScreenModes(bool& f, bool& w) override {
        if (!hasWindow) return false;
        f = requestedFullscreen; w = requestedWidescreen;
        return true;
    }
    void applyVolumes(float m, float s, float v) override {
        applied.push_back("volumes " + fmt(m) + " " + fmt(s) + " " + fmt(v));
    }
    void applySystemCursorVisible(bool visible) override {
        applied.push_back(std::string("system cursor ") + (visible ? "1" : "0"));
    }
    void applyScreenModes(bool f, bool w) override {
        applied.push_back(std::string("screen ") + (f ? "1" : "0") + (w ? "1" : "0"));
    }

    // %g keeps six significant digits, so 0.7f is written as 0.7 and not as its full float
    // expansion.
    static std::string fmt(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return text;
    }
};

using ManagerPtr = std::unique_ptr<QeltEngine::SingletonWrapper<QeltEngine::ProfilesManager>>;

inline ManagerPtr makeManager() {
    return ManagerPtr(new QeltEngine::SingletonWrapper<QeltEngine::ProfilesManager>());
}
