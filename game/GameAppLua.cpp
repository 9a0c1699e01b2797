/*
 * Exposes game-level functions to Lua. registerBuildFlags binds them into the global table through
 * a luabind module: the clipboard copy, four build flags that return fixed answers, and
 * CreateCredits. createCredits builds a Credits entity: up to three logos, one font styled two
 * ways, then the section titles from the StringManager, each followed by its person lines. The
 * entity is handed to scripts through a LuaCheckedPtr.
 */
#include "GameApp.h"

#include "app/IPlatform.h"
#include "foundation/Colorf.h"
#include "resources/ResourceManager.h"
#include "scene/Credits.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "foundation/LuaCheckedPtrBinding.h"
#include "script/StringManager.h"

#include <string>

using namespace QeltEngine;

namespace {
// Does nothing when there is no application.
void copyToClipboard(const std::string& text) {
    // The text ends at its first zero byte, as a C string would.
    if (QeltApplication* app = getApplication())
        app->getPlatform()->setClipboardText(std::string(text.c_str()));
}
// These four flags are fixed for this build: cheat mode off, customer build on, VR on, survey off.
bool isCheatMode() { return false; }
bool isBuildForCustomerMode() { return true; }
bool isVRMode() { return true; }
bool isSurveyMode() { return false; }

// The credits roll: logos, then the sections with their person lines. Scripts
// get a checked handle, so a roll destroyed later is refused, not touched.
LuaCheckedPtr<Credits> createCredits() {
    // After teardown it builds nothing and hands back an empty handle.
    if (EntityManager::refusesAfterTeardown("CreateCredits")) return {};
    struct Section {
        const char* key;
        int persons;
    };
    // Each entry is a localised title key and a count of person lines: 47 lines across 15
    // sections. The last section has 0, so only its title shows.
    static const Section sections[] = {
        {"CREDITS_EXECUTIVE_PRODUCER", 1}, {"CREDITS_MANAGER", 1},
        {"CREDITS_PRODUCERS", 6},          {"CREDITS_GAME_DESIGN", 4},
        {"CREDITS_PROGRAMMING", 6},        {"CREDITS_ART", 12},
        {"CREDITS_ANIMATIONS", 6},         {"CREDITS_QA", 2},
        {"CREDITS_MUSIC", 3},              {"CREDITS_NARRATIVE_MANAGER", 1},
        {"CREDITS_NARRATIVES", 2},         {"CREDITS_STRAT_GUIDE_EDITOR", 1},
        {"CREDITS_STRAT_GUIDE_CREATOR", 1}, {"CREDITS_BETA_EDITOR", 1},
        {"CREDITS_ALL_RIGHT_RESERVED", 0},
    };

    // Logos go on first, in order: studio, then game, then the edition logo only for the
    // collector's edition. Game is scaled to 0.75, edition to 0.3.
    SpriteEntity* studioLogo = SpriteEntity::create("Data/Textures/Logo/QeltLogoMini.png", true, false);
    SpriteEntity* gameLogo = SpriteEntity::create("Data/Textures/Logo/GameLogo.png", true, false);
    gameLogo->setScale(0.75f);

    Credits* credits = new Credits();
    credits->addEntity(studioLogo);
    credits->addEntity(gameLogo);
    if (isCollectorsEdition()) {
        SpriteEntity* editionLogo = SpriteEntity::create("Data/Textures/Logo/CE.png", true, false);
        editionLogo->setScale(0.3f);
        credits->addEntity(editionLogo);
    }

    // One font serves both kinds of line. Sections stand apart by a 35 indent, 28 height and light
    // blue colour; persons use a 0 indent, 24 height and white.
    RefPtr<Font> font = ResourceManager::getInstance()->getFont("Data/Fonts/VR_Dark1.fnt");
    credits->setSectionFont(font.get());
    credits->setPersonFont(font.get());
    credits->setPersonIndent(0);
    credits->setSectionIndent(35);
    credits->setPersonTextHeight(24);
    credits->setSectionTextHeight(28);
    credits->setPersonColor(Colorf(1, 1, 1, 1));
    credits->setSectionColor(Colorf(0.75f, 0.75f, 1, 1));

    // The people are the game's own content; this build credits the team.
    StringManager* strings = StringManager::getInstance();
    for (const Section& section : sections) {
        // Each title is followed directly by its person lines, so the order in the table is the
        // order on screen.
        credits->addSection(strings->getString(section.key));
        for (int i = 0; i < section.persons; ++i) credits->addPerson("Qelt Game Studios");
    }
    return LuaCheckedPtr<Credits>(credits);
}
} // namespace

// A luabind module with no name puts each def into Lua's global table under the given name.
void GameApp::registerBuildFlags(lua_State* L) {
    using namespace luabind;
    module(L)[
        def("copyToClipboard", &copyToClipboard),
        def("isCheatMode", &isCheatMode),
        def("isBuildForCustomerMode", &isBuildForCustomerMode),
        def("isVRMode", &isVRMode),
        def("isSurveyMode", &isSurveyMode),
        def("CreateCredits", &createCredits)
    ];
}
