#include "foundation/Singleton.h"
#include "foundation/Log.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

using namespace QeltEngine;

namespace {

int g_constructed = 0;
int g_inits = 0;
int g_destroyed = 0;
void* g_seenInInit = nullptr;

class Manager : public Singleton<Manager> {
public:
    int value = 7;

protected:
    Manager() { ++g_constructed; }
    ~Manager() override { ++g_destroyed; }
    void init() override {
        ++g_inits;
        // Reaching the accessor from init must give the object being set up,
        // never a second one.
        g_seenInInit = getInstance();
    }
};

class Lazy : public Singleton<Lazy> {
protected:
    Lazy() = default;
};

} // namespace

TEST(Singleton, LifecycleFromFirstUseToRevival) {
    EXPECT_EQ(Manager::peekInstance(), nullptr);  // peeking creates nothing
    EXPECT_EQ(g_constructed, 0);
    EXPECT_FALSE(Manager::isDestroyed());

    Manager* first = Manager::getInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(g_inits, 1);
    EXPECT_EQ(g_seenInInit, first);
    EXPECT_EQ(Manager::getInstance(), first);
    EXPECT_EQ(Manager::peekInstance(), first);
    EXPECT_EQ(g_constructed, 1);
    EXPECT_EQ(g_inits, 1);

    Manager::destroyInstance();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_TRUE(Manager::isDestroyed());
    EXPECT_EQ(Manager::peekInstance(), nullptr);
    Manager::destroyInstance();  // the exit handler's later call does nothing
    EXPECT_EQ(g_destroyed, 1);

    // Asking again after destruction revives it; code at shutdown must test
    // isDestroyed first. The revived object is never destroyed again.
    Manager* revived = Manager::getInstance();
    EXPECT_EQ(g_constructed, 2);
    EXPECT_EQ(g_inits, 2);
    EXPECT_EQ(revived->value, 7);
    Manager::destroyInstance();
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(Manager::peekInstance(), revived);
}

TEST(Singleton, DestroyBeforeFirstUseOnlyMarksIt) {
    Lazy::destroyInstance();
    EXPECT_TRUE(Lazy::isDestroyed());
    EXPECT_EQ(Lazy::peekInstance(), nullptr);
}

namespace {

// A service other singletons use while they are built (like the log).
class Service : public Singleton<Service> {
protected:
    Service() = default;
    ~Service() override { std::fputs("[service gone]", stderr); }
};

// Uses the service in its constructor, and again when it goes (like the
// resource manager, whose loader thread logs until it is joined).
class User : public Singleton<User> {
protected:
    User() { Service::getInstance(); }
    ~User() override {
        std::fputs(Service::isDestroyed() ? "[user after service]" : "[user gone]", stderr);
    }
};

} // namespace

TEST(SingletonDeathTest, AtExitASingletonGoesBeforeTheOnesItsConstructionUsed) {
    // The user is asked for first, so it is the first to be created; the
    // service it creates on the way must still exist when the user goes.
    EXPECT_EXIT(
        {
            User::getInstance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[user gone\\]\\[service gone\\]");
}

namespace {

int g_goneMade = 0;

class Gone : public Singleton<Gone> {
protected:
    Gone() { ++g_goneMade; }
};

class Fresh : public Singleton<Fresh> {
protected:
    Fresh() = default;
};

// Made before Gone, so it goes after it at exit; its destructor asks for
// Gone, as a finalizer or the destructor of something freed at exit may ask
// for a manager the teardown has taken down.
class Asker : public Singleton<Asker> {
protected:
    Asker() = default;
    ~Asker() override {
        LogBatch batch;
        const bool refused = Gone::getInstance() == nullptr;
        std::fprintf(stderr, "[at exit: %s, made %d][%s]", refused ? "null" : "made again", g_goneMade,
                     batch.takeText().c_str());
    }
};

} // namespace

// Once the process has begun taking its managers down (the application's
// teardown, or the process-exit handlers of a run that ends without it), a
// manager that is gone is refused with an Error row naming it, and never
// made again: the object made then would never be freed. One that was never
// made is still made.
TEST(SingletonDeathTest, OnceTheTeardownHasBegunAManagerThatIsGoneStaysGone) {
    EXPECT_EXIT(
        {
            Gone::getInstance();
            SingletonTeardown::begin();
            Gone::destroyInstance();
            LogBatch batch;
            const bool refused = Gone::getInstance() == nullptr && Gone::getInstance() == nullptr;
            const bool freshMade = Fresh::getInstance() != nullptr;
            std::fprintf(stderr, "[%s, made %d, fresh %s][%s]", refused ? "null" : "made again", g_goneMade,
                         freshMade ? "made" : "refused", batch.takeText().c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        "\\[null, made 1, fresh made\\]\\[.*Gone: refused, the manager has been destroyed at exit and is not "
        "made again\\.");
    EXPECT_EXIT(
        {
            Asker::getInstance();
            Gone::getInstance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[at exit: null, made 1\\]\\[.*Gone: refused, the manager has been destroyed");
}
