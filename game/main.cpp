#include "GameApp.h"

#include "app/IPlatform.h"

#include <exception>

using namespace QeltEngine;

int main() {
    QeltApplicationDescriptor descriptor;
    descriptor.title = "Vesperhold Rimeshade";
    descriptor.storageName = "";
    descriptor.extendedWidth = 1366;
    descriptor.extendedHeight = 768;
    descriptor.baseWidth = 1024;
    descriptor.baseHeight = 768;
    descriptor.defaultFullscreen = true;
    // The bundled demo shows the debug console on its toggle key.
    descriptor.consoleEnabled = true;

    int status = 0;
    {
        GameApp app(descriptor);
        // A script error that escapes start-up or the loop ends the run
        // through the ordinary shutdown (profiles saved), never by abort.
        try {
            app.init();
            app.getPlatform()->run();
        } catch (const std::exception& e) {
            app.endAfterError("The game stopped", e);
        }
        status = app.getExitStatus();
    }
    return status;
}
