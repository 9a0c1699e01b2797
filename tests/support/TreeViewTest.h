#pragma once
// The scene-input fixture with the default font in place (tree rows take
// their height from it) and the application active: the base of the tree
// view, tree item and hierarchy inspector fixtures.
#include "resources/ResourceManager.h"
#include "support/SceneInputTest.h"

namespace QeltEngine {
namespace test {

class TreeViewTest : public SceneInputTest {
protected:
    void SetUp() override {
        SceneInputTest::SetUp();
        ResourceManager* resources = ResourceManager::getInstance();
        if (!resources->getSystemFont()) resources->createBuiltinResources();
        activate();
    }
};

} // namespace test
} // namespace QeltEngine
