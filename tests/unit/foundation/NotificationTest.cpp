#include "foundation/Notification.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

using namespace QeltEngine;

TEST(Notification, NoHandlerNoSignal) {
    Notification<void(int)> n;
    EXPECT_FALSE(n.hasSignal());
    n.notify(1);
    n.removeAll();
    EXPECT_FALSE(n.hasSignal());
    EXPECT_GT(n.getObjectId(), 0u);
}

TEST(Notification, HandlersRunInConnectionOrderWithArguments) {
    Notification<void(bool, const std::string&)> n;
    std::vector<std::string> calls;
    auto handler = [&](const char* name) {
        return [&calls, name](bool b, const std::string& s) {
            calls.push_back(std::string(name) + (b ? "+" : "-") + s);
        };
    };
    n.connect(handler("a"));
    Connection c = n.connect(handler("b"));
    n.connect(handler("a"));  // the same handler twice runs twice
    n.notify(true, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a+x", "b+x", "a+x"}));

    calls.clear();
    c.remove();
    c.remove();  // twice is harmless
    EXPECT_FALSE(c.isConnected());
    n.notify(false, "y");
    EXPECT_EQ(calls, (std::vector<std::string>{"a-y", "a-y"}));

    calls.clear();
    n.removeAll();
    EXPECT_FALSE(n.hasSignal());
    n.notify(true, "z");
    EXPECT_TRUE(calls.empty());
}

TEST(Notification, RemovedOneByOneGivesSignalBackAtNextNotify) {
    Notification<void()> n;
    int calls = 0;
    Connection c = n.connect([&] { ++calls; });
    c.remove();
    EXPECT_TRUE(n.hasSignal());
    n.notify();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(n.hasSignal());
    n.connect([&] { ++calls; });  // a later add works again
    n.notify();
    EXPECT_EQ(calls, 1);
}

TEST(Notification, DroppedConnectionLeavesHandlerConnected) {
    Notification<void()> n;
    int calls = 0;
    { Connection dropped = n.connect([&] { ++calls; }); }
    n.notify();
    EXPECT_EQ(calls, 1);
}

TEST(Notification, RemovalDuringEmission) {
    struct Case {
        const char* name;
        int remover;  // which handler removes
        bool removeAll;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"handler removes the next one", 0, false, {0, 2}},
        {"handler removes itself", 1, false, {0, 1, 2}},
        {"first handler removes all", 0, true, {0}},
        {"middle handler removes all", 1, true, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notification<void()> n;
        std::vector<int> calls;
        Connection connections[3];
        for (int i = 0; i < 3; ++i) {
            connections[i] = n.connect([&, i] {
                calls.push_back(i);
                if (i != c.remover) return;
                if (c.removeAll) n.removeAll();
                else connections[1].remove();  // the next one, or itself
                // While emitting, the signal stays (nothing is freed under it).
                EXPECT_TRUE(n.hasSignal());
            });
        }
        n.notify();
        EXPECT_EQ(calls, c.expected);
        if (c.removeAll) {
            EXPECT_FALSE(n.hasSignal());  // released once the emission returned
            EXPECT_FALSE(connections[2].isConnected());
        }
        calls.clear();
        n.notify();
        std::vector<int> second;
        if (!c.removeAll) second = {0, 2};
        EXPECT_EQ(calls, second);
    }
}

TEST(Notification, NestedEmissionAfterRemoveAllKeepsSignalUntilOutermostReturns) {
    Notification<void(int)> n;
    std::vector<int> calls;
    n.connect([&](int depth) {
        calls.push_back(depth);
        if (depth == 0) {
            n.removeAll();
            n.notify(1);  // finds it empty, must not free it under the outer emission
            EXPECT_TRUE(n.hasSignal());
            n.connect([&](int d) { calls.push_back(100 + d); });
        }
    });
    n.notify(0);
    EXPECT_EQ(calls, (std::vector<int>{0}));
    // A handler connected during the emission keeps the signal alive.
    EXPECT_TRUE(n.hasSignal());
    n.notify(2);
    EXPECT_EQ(calls, (std::vector<int>{0, 102}));
}

TEST(Notification, ThrowingHandlerStopsEmissionAndReachesNotifier) {
    Notification<void()> n;
    std::vector<int> calls;
    n.connect([&] { calls.push_back(1); });
    n.connect([&] {
        calls.push_back(2);
        n.removeAll();
        throw std::runtime_error("script error");
    });
    n.connect([&] { calls.push_back(3); });
    EXPECT_THROW(n.notify(), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // The pending release still happened on the way out.
    EXPECT_FALSE(n.hasSignal());
    n.notify();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(Notification, ConnectionOutlivesNotification) {
    Connection c;
    {
        Notification<void()> n;
        c = n.connect([] {});
        EXPECT_TRUE(c.isConnected());
    }
    EXPECT_FALSE(c.isConnected());
    c.remove();  // no-op, no crash
}

TEST(Notification, NotifyOnceTakesTheHandlersOffBeforeTheyRun) {
    Notification<void()> n;
    std::vector<int> calls;
    n.connect([&] {
        calls.push_back(1);
        n.notifyOnce(); // fired again from inside: reaches no handler of this round
        n.connect([&] { calls.push_back(2); });
    });
    n.notifyOnce();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    // The handler connected while the first ran waits for the next time.
    n.notifyOnce();
    n.notifyOnce();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_FALSE(n.hasSignal());

    // Inside a plain emission of the same handlers it does nothing, and they
    // stay for the next time.
    n.connect([&] {
        calls.push_back(3);
        n.notifyOnce();
    });
    n.notify();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    n.notifyOnce();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 3}));
    EXPECT_FALSE(n.hasSignal());
}
