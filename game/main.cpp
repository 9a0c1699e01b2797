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
    }
    // Read once the application is gone: a handler of its shutdown, or a
    // script finalizer, may still have ended the game with a status of its
    // own (os.exit).
    return QeltApplication::finalExitStatus();
}
