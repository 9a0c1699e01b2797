// One engine object, one Lua value, whichever way a script meets it first.
// Every object below is handed to scripts as each class it can be handed over
// as (the tree's lists give an Entity, a typed getter its own class, a handler
// its argument's class), each class in turn the first: every later meeting is
// the first value, with the field and the weak-keyed entry the script put on
// it (after the script let go of it and the collector ran) and the methods of
// the object's most derived class that has methods for scripts.
#include "foundation/LuaCheckedPtrBinding.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/GraveEntity.h"
#include "scene/Rect3dEntity.h"
#include "ui/ButtonEntity.h"
#include "ui/CursorEntityPC.h"
#include "ui/ScissorEntity.h"
#include "ui/ScrollBarEntity.h"
#include "ui/TreeViewEntity.h"
#include "ui/TreeViewItem.h"
#include "support/LuaTestSupport.h"
#include "support/ResourceTestSupport.h"
#include "support/SceneInputTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace QeltEngine {
namespace {

// Each way pushes the object as a handle of one class into a global.
using Way = std::function<void(const char* global)>;

template <class T>
Way as(T* object) {
    return [object](const char* global) {
        lua_State* L = test::luaState();
        luabind::detail::convert_to_lua(L, LuaCheckedPtr<T>(object));
        lua_setglobal(L, global);
    };
}

// An object just made, the ways it reaches scripts, and how it goes.
struct Made {
    std::vector<Way> ways;
    std::function<void()> drop;
};

template <class... Classes, class D>
Made entity(D* object, EntityManager* manager) {
    object->attachTo(manager->getGame());
    return Made{{as<Classes>(object)...}, [object] { object->destroy(); }};
}

struct Case {
    const char* name;
    std::function<Made()> make;
    // A method of the most derived class with methods for scripts.
    const char* method;
};

class OneValue : public test::SceneInputTest {
protected:
    void SetUp() override {
        test::SceneInputTest::SetUp();
        resources = ResourceManager::getInstance();
        savedRoot = resources->getResourceRoot();
        resources->setResourceRoot(data.slash());
        QeltTest::writeFile(data.slash() + "card.png", QeltTest::makeRgbaPng(8, 4, std::vector<uint8_t>(8 * 4 * 4, 90)));
    }
    void TearDown() override {
        test::SceneInputTest::TearDown();
        resources->setResourceRoot(savedRoot);
    }

    ResourceManager* resources = nullptr;
    std::string savedRoot;
    TempFolder data;
};

TEST_F(OneValue, EveryWayInEveryOrderMeetsTheFirstValue) {
    EntityManager* manager = m;
    const std::vector<Case> cases = {
        // Types with no class of their own.
        {"the mouse cursor",
         [&] { return entity<Entity, RenderedObject, CursorEntity>(new CursorEntityPC(), manager); },
         "setSpriteCursor"},
        {"a scroll bar", [&] { return entity<Entity, RenderedObject, ControlEntity>(new ScrollBarEntity(100), manager); },
         "getHotkeySignal"},
        {"a tree view",
         [&] { return entity<Entity, RenderedObject, ControlEntity>(new TreeViewEntity(100, 80), manager); },
         "getHotkeySignal"},
        {"a tree view's item", [&] { return entity<Entity, RenderedObject>(new TreeViewItem("item"), manager); },
         "getTexture"},
        {"a clipping container", [&] { return entity<Entity, RenderedObject>(new ScissorEntity(), manager); },
         "getTexture"},
        {"a bevelled rectangle",
         [&] { return entity<Entity, RenderedObject, SpriteEntity>(new Rect3dEntity(), manager); },
         "setTextureRect"},
        {"a grave", [&] { return entity<Entity, RenderedObject>(new GraveEntity(), manager); }, "getTexture"},
        // A type with a class of its own.
        {"a button",
         [&] {
             return entity<Entity, RenderedObject, ControlEntity, ButtonEntity>(new ButtonEntity("", 1), manager);
         },
         "getHotkeySignal"},
        // A reference-counted object that an owner of the engine's keeps.
        {"a picture",
         [&] {
             auto owner = std::make_shared<RefPtr<Texture>>(resources->getTexture("card.png", true));
             Texture* t = owner->get();
             return Made{{as<Resource>(t), as<Texture>(t)}, [owner] { owner->reset(); }};
         },
         "getOriginalWidth"},
    };
    for (const Case& c : cases) {
        const Made probe = c.make();
        const std::size_t count = probe.ways.size();
        probe.drop();
        frame();
        for (std::size_t first = 0; first < count; ++first) {
            SCOPED_TRACE(std::string(c.name) + ", first way " + std::to_string(first));
            const Made made = c.make();
            made.ways[first]("v");
            ASSERT_TRUE(test::runLua(R"(
                v.mark = "kept"
                keyed = setmetatable({}, {__mode = "k"})
                keyed[v] = true
                v = nil
                collectgarbage(); collectgarbage()
            )"));
            for (std::size_t way = 0; way < count; ++way) {
                made.ways[way]("w");
                ASSERT_TRUE(test::runLua(std::string("out = table.concat({tostring(w.mark), tostring(keyed[w]), "
                                                     "tostring(w.") +
                                         c.method + " ~= nil)}, ' ')"));
                EXPECT_EQ(test::luaGlobalText("out"), "kept true true") << "way " << way;
            }
            ASSERT_TRUE(test::runLua("w = nil; keyed = nil"));
            made.drop();
            frame();
        }
    }
}

} // namespace
} // namespace QeltEngine
