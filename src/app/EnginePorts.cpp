#include "app/EnginePorts.h"

#include "app/ApplicationHost.h"
#include "app/ApplicationProfilesEnvironment.h"
#include "app/IPlatform.h"
#include "app/IWindow.h"
#include "app/LuaRegistration.h"
#include "app/QeltApplication.h"
#include "app/sdl/PlatformPC.h"
#include "app/sdl/WindowPC.h"
#include "foundation/Log.h"
#include "input/InputDispatcher.h"
#include "media/VideoEntity.h"
#include "platform/os/SystemDescription.h"
#include "render/opengl/RenderSystemOGL.h"
#include "scene/CompositionElement.h"
#include "script/ScriptManager.h"
#include "ui/ControlsInputScene.h"
#include "ui/CursorEntity.h"

namespace QeltEngine {

namespace {

// The OpenGL renderer, counting a frame at every game update.
RenderSystem* createCountingRenderSystem() {
    RenderSystem* renderSystem = RenderSystemOGL::create();
    static_cast<RenderSystemOGL*>(renderSystem)
        ->countFramesOn(InputDispatcher::getInstance()->gameUpdateSignal);
    return renderSystem;
}

// What the cursors take from the application: the forced custom cursor and
// the window's pointer query.
class ApplicationCursorEnvironment : public CursorEnvironment {
public:
    bool isCustomCursorForced() const override {
        QeltApplication* app = getApplication();
        return app && app->getApplicationDescriptor().forceCustomCursor;
    }
    void requestCursorQuery() override {
        QeltApplication* app = getApplication();
        IPlatform* platform = app ? app->getPlatform() : nullptr;
        if (IWindow* window = platform ? platform->getWindow() : nullptr)
            static_cast<sdl::WindowPC*>(window)->queryCursor();
    }
};
ApplicationCursorEnvironment g_cursorEnvironment;

} // namespace

void installEnginePorts() {
    // foundation (HostSettings), input (InputHost), ui (TextInputHost): the
    // application's settings, pauses, window mapping, clipboard and virtual
    // keyboard. The platform's constructor already reads them.
    ApplicationHost::install(true);
    // persistence: the storage folder, the default and running volumes and
    // screen modes, and where the players' preferences are applied.
    persistence::installApplicationEnvironment(makeApplicationProfilesEnvironment());
    // script: the whole Lua API, registered when the first script runs.
    ScriptManager::setGlobalsRegistration(&registerScriptGlobals);
    // foundation: the system description the log opens with.
    Log::setSystemDescriber(&describeSystem);
    // app/sdl: the renderer the platform makes for the window's context.
    sdl::PlatformPC::setRenderSystemFactory(&createCountingRenderSystem);
    // scene: composition elements of a video file show a looped video.
    CompositionElement::setVideoFactory(&VideoEntity::createForComposition);
    // ui: the forced custom cursor and the window's pointer query.
    CursorEntity::setEnvironment(&g_cursorEnvironment);
    // input: the dispatcher drives the scene tree with its cursors and
    // controls (the mouse cursor follows the pointer, the keyboard focus
    // takes keys and the wheel).
    ControlsInputScene::install();
}

void removeEnginePorts() {
    CursorEntity::setEnvironment(nullptr);
    ApplicationHost::install(false);
    persistence::installApplicationEnvironment(nullptr);
}

} // namespace QeltEngine
