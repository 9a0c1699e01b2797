/*
 * Builds the engine's whole Lua API on one state by calling each subsystem's registration in a
 * fixed order. Notifications come first, then the application, platform and window, input,
 * resources, scene entities and UI controls. Logging and console, compositions, strings and
 * persistence, effectors, audio and media, the 3D scene, the render system, XML, ZintHelpers,
 * fonts and desktop integration follow. The free functions, geometry helpers and constants come
 * last. It declares types and functions only: the engine objects scripts use are put into the
 * state elsewhere.
 */
#include "app/LuaRegistration.h"

#include "app/DesktopIntegration.h"
#include "app/IPlatform.h"
#include "app/IWindow.h"
#include "app/QeltApplication.h"
#include "app/QeltApplicationDescriptor.h"
#include "app/ZintHelpers.h"
#include "foundation/Log.h"
#include "audio/AudioManager.h"
#include "media/AmbientTrack.h"
#include "media/AudioTrack.h"
#include "media/MusicTrack.h"
#include "media/SFXTrack.h"
#include "media/SoundTrack.h"
#include "media/VideoEntity.h"
#include "media/VoiceTrack.h"
#include "persistence/GameState.h"
#include "persistence/Preferences.h"
#include "persistence/Profile.h"
#include "persistence/ProfilesManager.h"
#include "render/RenderSystem.h"
#include "render/Shader.h"
#include "render/Surface.h"
#include "resources/Font.h"
#include "resources/FontManager.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "resources/XMLDocument.h"
#include "app/NotificationLua.h"
#include "app/ScriptGlobalsLua.h"
#include "ui/Console.h"
#include "ui/ConsoleCommand.h"
#include "script/StringManager.h"
#include "scene/AnimationEffector.h"
#include "scene/CompositionContainer.h"
#include "scene/CompositionElement.h"
#include "scene/CompositionSequence.h"
#include "scene/Credits.h"
#include "scene/Effector.h"
#include "scene/Entity.h"
#include "scene/EntityManager.h"
#include "scene/GeometryHelpers.h"
#include "scene/NinePatchSpriteEntity.h"
#include "scene/ParticleEntity.h"
#include "scene/RTTObject.h"
#include "scene/RenderedObject.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "scene/ZoomEntity.h"
#include "input/InputResponder.h"
#include "input/ScreenFocusInfo.h"
#include "scene3d/Animation.h"
#include "scene3d/AnimationEffector3D.h"
#include "scene3d/Camera.h"
#include "scene3d/Entity3D.h"
#include "scene3d/Light.h"
#include "scene3d/Loader3D.h"
#include "scene3d/RenderedObject3D.h"
#include "scene3d/Skeleton.h"
#include "ui/BuiltInKeyboard.h"
#include "ui/ButtonEntity.h"
#include "ui/CheckBoxEntity.h"
#include "ui/SliderEntity.h"
#include "ui/ScrollViewEntity.h"
#include "ui/TextFieldEntity.h"
#include "ui/ControlEntity.h"
#include "ui/CursorEntity.h"
#include "ui/TouchCursorEntity.h"
#include "ui/WindowEntity.h"
#include "ui/WindowLayerEntity.h"

namespace QeltEngine {

// Nothing here catches. An exception thrown by one registration leaves this function, the
// registrations after it do not run, and the state holds only part of the API. A new class goes
// after every line that registers one of its bases, and the trailing numbers follow the new order.
void registerScriptGlobals(lua_State* L) {
    // Every class comes after its bases: luabind resolves base classes by the
    // registrations already made on this state. One line per class, numbered
    // in that order.
    registerNotificationLua(L);                      //  1 Connection, Notification_*
    // Declares the class only. QeltApplication::init writes the Application, ProfilesManager,
    // StringManager and AudioManager objects as raw globals after the window exists and before the
    // game's own start.
    QeltApplication::registerLua(L);                 //  2
    QeltApplicationDescriptor::registerLua(L);       //  3
    // The global openURL does nothing before an application with a platform exists. Otherwise it
    // only queues the URL read from the named resource, which opens on a later game update.
    registerPlatformLua(L);                          //  4 Platform, openURL
    // Scripts get four methods. setFullscreen and setWidescreen only record a request, which
    // IWindow::applyPendingMode applies later.
    registerWindowLua(L);                            //  5 Window
    InputResponder::registerLua(L);                  //  6
    ScreenFocusInfo::registerLua(L);                 //  7 ScreenFocus
    ResourceManager::registerLua(L);                 //  8 resource free functions
    Resource::registerLua(L);                        //  9
    Texture::registerLua(L);                         // 10 PixelsBuffer, Texture
    Font::registerLua(L);                            // 11
    Shader::registerLua(L);                          // 12
    EntityManager::registerLua(L);                   // 13 getGameRoot, logContent
    Entity::registerLua(L);                          // 14 (with vector_entity)
    RenderedObject::registerLua(L);                  // 15
    Surface::registerLua(L);                         // 16
    SpriteEntity::registerLua(L);                    // 17
    NinePatchSpriteEntity::registerLua(L);           // 18
    TextEntity::registerLua(L);                      // 19
    RTTObject::registerLua(L);                       // 20
    ParticleEntity::registerLua(L);                  // 21
    ControlEntity::registerLua(L);                   // 22 Hotkey, ControlEntity
    SliderEntity::registerLua(L);                    // 23
    CheckBoxEntity::registerLua(L);                  // 24
    ButtonEntity::registerLua(L);                    // 25
    TextFieldEntity::registerLua(L);                 // 26
    ScrollViewEntity::registerLua(L);                // 27
    WindowEntity::registerLua(L);                    // 28
    WindowLayerEntity::registerLua(L);               // 29
    Log::registerLua(L);                             // 30 WriteError ... AllowDebug
    Console::registerLua(L);                         // 31
    ConsoleCommand::registerLua(L);                  // 32
    CursorEntity::registerLua(L);                    // 33
    TouchCursorEntity::registerLua(L);               // 34
    BuiltInKeyboard::registerLua(L);                 // 35
    CompositionElement::registerLua(L);              // 36
    CompositionSequence::registerLua(L);             // 37
    CompositionContainer::registerLua(L);            // 38
    StringManager::registerLua(L);                   // 39
    Preferences::registerLua(L);                     // 40
    GameState::registerLua(L);                       // 41 GameState, GameStateRecord
    Profile::registerLua(L);                         // 42
    ProfilesManager::registerLua(L);                 // 43
    Effector::registerLua(L);                        // 44
    AnimationEffector::registerLua(L);               // 45
    AnimationEffector3D::registerLua(L);             // 46
    AudioManager::registerLua(L);                    // 47
    AudioTrack::registerLua(L);                      // 48
    MusicTrack::registerLua(L);                      // 49
    AmbientTrack::registerLua(L);                    // 50
    VoiceTrack::registerLua(L);                      // 51
    SoundTrack::registerLua(L);                      // 52
    SFXTrack::registerLua(L);                        // 53
    VideoEntity::registerLua(L);                     // 54
    ZoomEntity::registerLua(L);                      // 55
    Credits::registerLua(L);                         // 56 (with CreditsField)
    Skeleton::registerLua(L);                        // 57 (with Bone)
    Animation::registerLua(L);                       // 58 (with AnimationTrack)
    Loader3D::registerLua(L);                        // 59
    Entity3D::registerLua(L);                        // 60
    RenderedObject3D::registerLua(L);                // 61 (with Surface3D)
    Camera::registerLua(L);                          // 62 (and RenderSystem's camera methods)
    Light::registerLua(L);                           // 63
    RenderSystem::registerLua(L);                    // 64
    XMLDocument::registerLua(L);                     // 65 XMLDocument, XMLElement, XMLAttribute
    // The object of this class is created with the platform, which owns and deletes it. The
    // application's destructor removes its handlers before the Lua state closes.
    ZintHelpers::registerLua(L);                     // 66
    FontManager::registerLua(L);                     // 67
    registerDesktopIntegrationLua(L);                // 68

    // The containers, math values and free functions, in one module block.
    registerScriptGlobalFunctions(L);
    registerGeometryHelpersLua(L);                   // isPointInSprite ... reflectMeshAtLine

    // Last the constants: OS_WIN32, OS_DESKTOP and the QELTK_ key codes.
    registerScriptConstants(L);
}

} // namespace QeltEngine
