/*
 * Gives the persistence layer's profiles their view of the running program. That view covers the
 * storage path, the default and running volumes, the requested screen modes, and the places where
 * a profile's volumes, cursor choice and screen modes take effect. Each method finds the
 * application, audio manager, window or scene at call time. Getters report false or an empty value
 * when that part is missing, and appliers then do nothing. The object is only reachable through
 * the shared pointer that makeApplicationProfilesEnvironment returns.
 */
#include "app/ApplicationProfilesEnvironment.h"
#include "app/IPlatform.h"
#include "app/IWindow.h"
#include "app/QeltApplication.h"
#include "audio/AudioManager.h"
#include "scene/EntityManager.h"
#include "ui/MouseCursorEntity.h"

namespace QeltEngine {

namespace {

AudioManager* audioManager() {
    return getApplication() ? getApplication()->getAudioManager() : nullptr;
}

// The running program as the profiles see it.
class ApplicationProfilesEnvironment : public persistence::ProfilesEnvironment {
public:
    // An empty path means neither an application nor a platform exists yet.
    std::string getStoragePath() override {
        QeltApplication* application = getApplication();
        IPlatform* platform = application ? application->getPlatform() : nullptr;
        return platform ? platform->getStoragePath() : std::string();
    }

    void getDefaultVolumes(float& music, float& sound, float& voice) override {
        // Without an application the default-constructed descriptor supplies the volumes, so all
        // three outputs are written in every case.
        QeltApplicationDescriptor defaults;
        const QeltApplicationDescriptor& descriptor =
            getApplication() ? getApplication()->getApplicationDescriptor() : defaults;
        music = descriptor.defaultMusicVolume;
        sound = descriptor.defaultSoundVolume;
        voice = descriptor.defaultVoiceVolume;
    }

    std::string getDefaultProfileName() override {
        return getApplication() ? getApplication()->getApplicationDescriptor().defaultProfileName
                                : std::string();
    }

    // False leaves the three outputs untouched, which tells the caller no audio is running to read
    // from.
    bool getRunningVolumes(float& music, float& sound, float& voice) override {
        AudioManager* audio = audioManager();
        if (!audio) return false;
        music = audio->getMusicVolume();
        sound = audio->getSoundVolume();
        voice = audio->getVoiceVolume();
        return true;
    }

    // False when no window exists yet; the outputs are the requested modes, which may differ from
    // the ones currently shown.
    bool getRequestedScreenModes(bool& fullscreen, bool& widescreen) override {
        IWindow* window = IWindow::getInstance();
        if (!window) return false;
        fullscreen = window->getRequestedFullscreen();
        widescreen = window->getRequestedWidescreen();
        return true;
    }

    void applyVolumes(float music, float sound, float voice) override {
        AudioManager* audio = audioManager();
        if (!audio) return;
        audio->setSoundVolume(sound);
        audio->setMusicVolume(music);
        audio->setVoiceVolume(voice);
    }

    // Setting the system cursor needs both the scene and its cursor entity; either missing turns
    // the call into nothing.
    void applySystemCursorVisible(bool visible) override {
        // Before the scene exists there is no mouse cursor yet: the
        // application applies the current profile's choice once it is made.
        if (!EntityManager::peekInstance()) return;
        if (MouseCursorEntity* cursor = getCursorEntity()) cursor->setVisibleSystemCursor(visible);
    }

    void applyScreenModes(bool fullscreen, bool widescreen) override {
        IWindow* window = IWindow::getInstance();
        if (!window) return;
        window->setFullscreen(fullscreen);
        window->setWidescreen(widescreen);
    }
};

} // namespace

std::shared_ptr<persistence::ProfilesEnvironment> makeApplicationProfilesEnvironment() {
    return std::make_shared<ApplicationProfilesEnvironment>();
}

} // namespace QeltEngine
