#pragma once
#include "foundation/HostSettings.h"
#include "input/InputHost.h"
#include "ui/TextInputHost.h"

namespace QeltEngine {

// The application's answers to the lower layers' ports: installed by the
// application's constructor, removed by its destructor. Every answer asks
// the current application, platform and window, so it matches what they
// hold at that moment.
class ApplicationHost : public HostSettings, public InputHost, public TextInputHost {
public:
    // Installs the one host into the ports (install(false) removes it).
    static void install(bool on);

    unsigned char getMinAlphaTestedValue() const override;
    bool useShaders() const override;
    bool checkGLErrors() const override;
    bool isDebugBorderActive() const override;
    bool isWorldOriginAtBaseRect() const override;
    Vector2f getBaseWorldSize() const override;
    void displayLocalizedMessage(const std::string& key, const std::string& fallbackText) override;

    bool pausedPassIsIdle(float dt) override;
    bool hasRenderSystem() override;
    void applyPendingWindowMode() override;
    Vector2f windowToWorld(const Vector2f& windowPosition) override;
    int getRespondingChainLogLevel() override;
    bool isExitRequested() override;

    // The platform's clipboard and virtual keyboard (nothing without one).
    std::string getClipboardText() override;
    void setClipboardText(const std::string& text) override;
    void callVirtualKeyboardWithFrame(const Rectanglef& frame) override;
    void hideVirtualKeyboard() override;
};

} // namespace QeltEngine
