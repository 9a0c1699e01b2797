#include "foundation/LuaCheckData.h"
#include "foundation/LuaCheckedPtr.h"
#include "foundation/RefCounted.h"
#include "foundation/Validated.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace QeltEngine;

namespace {

// Counts destructions and keeps a view of the liveness fields as the
// Validated part leaves them (the memory is not freed, so it can be read).
struct Probe : RefCounted {
    explicit Probe(int* deaths) : deaths(deaths) {}
    ~Probe() override { ++*deaths; }
    int* deaths;
};

// Reads the liveness part after destruction without freeing the memory.
struct Inert : Validated {};

} // namespace

TEST(RefCounted, CountRulesTable) {
    struct Case {
        const char* name;
        int retains;
        int releases;
        bool lastReleaseResult;
        int deaths;
        int countAfter;  // only when still alive
    };
    const Case cases[] = {
        {"retain then release deletes", 1, 1, true, 1, 0},
        {"retain twice, release once keeps it", 2, 1, false, 0, 1},
        {"release at count 0 deletes", 0, 1, true, 1, 0},
        {"three and three", 3, 3, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int deaths = 0;
        Probe* p = new Probe(&deaths);
        EXPECT_EQ(p->getRefCount(), 0);
        for (int i = 0; i < c.retains; ++i) p->retain();
        bool result = false;
        for (int i = 0; i < c.releases; ++i) result = p->release();
        EXPECT_EQ(result, c.lastReleaseResult);
        EXPECT_EQ(deaths, c.deaths);
        if (!c.deaths) {
            EXPECT_EQ(p->getRefCount(), c.countAfter);
            while (!p->release()) {}
        }
    }
}

TEST(RefPtr, OwnershipAndSelfAssignment) {
    int deaths = 0;
    {
        RefPtr<Probe> a(new Probe(&deaths));
        EXPECT_EQ(a->getRefCount(), 1);
        a = a;  // retain before release: stays alive
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(a->getRefCount(), 1);
        a = a.get();
        EXPECT_EQ(deaths, 0);
        RefPtr<Probe> b = a;
        EXPECT_EQ(a->getRefCount(), 2);
        RefPtr<Probe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c->getRefCount(), 2);
        c = std::move(c);
        EXPECT_EQ(deaths, 0);
        RefPtr<RefCounted> base = a;  // converting copy
        EXPECT_EQ(a->getRefCount(), 3);
        a.reset();
        c.reset();
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);

    // Reassignment releases the old object.
    RefPtr<Probe> p(new Probe(&deaths));
    p = new Probe(&deaths);
    EXPECT_EQ(deaths, 2);
    p = nullptr;
    EXPECT_EQ(deaths, 3);
}

TEST(RefCounted, CountsStayExactAcrossThreads) {
    int deaths = 0;
    Probe* p = new Probe(&deaths);
    p->retain();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([p] {
            for (int i = 0; i < 10000; ++i) { p->retain(); p->release(); }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(p->getRefCount(), 1);
    EXPECT_TRUE(p->release());
    EXPECT_EQ(deaths, 1);
}

TEST(Validated, LivenessMarksAndIds) {
    Validated a, b;
    EXPECT_EQ(a.getMagic(), 0xDEADBEEFu);
    EXPECT_TRUE(a.isAlive());
    EXPECT_GT(a.getObjectId(), 0u);
    EXPECT_GT(b.getObjectId(), a.getObjectId());
    Validated copy(a);  // a copy is a new object
    EXPECT_GT(copy.getObjectId(), b.getObjectId());
    uint64_t id = b.getObjectId();
    b = a;  // assignment keeps identity
    EXPECT_EQ(b.getObjectId(), id);
    EXPECT_EQ(b.getLuaCheckData(), nullptr);
}

TEST(Validated, TeardownMarksDeadAndDetachesRecord) {
    static_assert(sizeof(Inert) == 24, "magic at 0, id at 8, record at 16");
    alignas(Inert) unsigned char storage[sizeof(Inert)];
    Inert* object = new (storage) Inert;
    RefPtr<LuaCheckData> record(new LuaCheckData(object));
    object->setLuaCheckData(record.get());
    EXPECT_EQ(record->watched, object);
    EXPECT_EQ(record->watchedId, object->getObjectId());
    EXPECT_TRUE(record->check());

    object->~Inert();
    // Read what the teardown left in the storage, as a later check of a stale
    // pointer would. The barrier keeps the compiler from assuming the bytes
    // died with the object.
    asm volatile("" : : "r"(storage) : "memory");
    uint32_t magic;
    uint64_t id;
    void* recordPointer;
    std::memcpy(&magic, storage, sizeof(magic));
    std::memcpy(&id, storage + 8, sizeof(id));
    std::memcpy(&recordPointer, storage + 16, sizeof(recordPointer));
    EXPECT_EQ(magic, 0xFFFFFFFFu);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(recordPointer, nullptr);
    EXPECT_EQ(record->watched, nullptr);  // the record outlives the object
    EXPECT_FALSE(record->check());
}

// An object whose teardown has begun (its most derived parts gone) is
// retired: handles made before and after refuse it, with the cause of the
// deletion where it had a record, and its last destructor still frees what
// the retirement kept.
TEST(Validated, RetiredObjectRefusesEveryHandle) {
    Inert* held = new Inert;
    LuaCheckedPtr<Inert> before(held);
    before.record()->deletionCause = "retired by test";
    held->retire();
    Inert* unheld = new Inert;
    unheld->retire();
    EXPECT_FALSE(held->isAlive());

    testing::internal::CaptureStdout();
    LuaCheckedPtr<Inert> after(held);
    LuaCheckedPtr<Inert> late(unheld);
    EXPECT_EQ(before.get(), nullptr);
    EXPECT_EQ(after.get(), nullptr);
    EXPECT_EQ(late.get(), nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t causes = 0;
    for (std::size_t at = out.find("Deletion cause: retired by test"); at != std::string::npos;
         at = out.find("Deletion cause: retired by test", at + 1))
        ++causes;
    // One record for both handles: its cause written once, then named.
    EXPECT_EQ(causes, 1u) << out;
    EXPECT_NE(out.find("(deletion cause above)."), std::string::npos) << out;

    delete held;
    delete unheld;
    EXPECT_EQ(before.record(), after.record());
    EXPECT_EQ(before.record()->watched, nullptr);
}

TEST(LuaCheckData, RefusesAnObjectThatIsNoLongerTheOneWatched) {
    // The watched memory now holds another object (a different id): the
    // handle must not be used.
    Validated first;
    RefPtr<LuaCheckData> record(new LuaCheckData(&first));
    first.setLuaCheckData(record.get());
    record->watchedId += 1000;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(record->check());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Invalid object access - ID ["), std::string::npos);
    record->watchedId -= 1000;
    first.setLuaCheckData(nullptr);
    record->watched = nullptr;
}

TEST(LuaCheckData, DeletedObjectRowNamesIdAndCause) {
    RefPtr<LuaCheckData> record;
    {
        Validated object;
        record = new LuaCheckData(&object);
        object.setLuaCheckData(record.get());
        record->deletionCause = "destroyed by test";
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(record->check());
    std::string out = testing::internal::GetCapturedStdout();
    char expected[128];
    std::snprintf(expected, sizeof(expected), "Accessing deleted object with ID %u\nDeletion cause: destroyed by test",
                  static_cast<unsigned>(record->watchedId));
    EXPECT_NE(out.find(expected), std::string::npos) << out;

    // Every later refusal of the record names it without the cause again.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(record->check());
    EXPECT_FALSE(record->check());
    out = testing::internal::GetCapturedStdout();
    std::snprintf(expected, sizeof(expected), "Accessing deleted object with ID %u (deletion cause above).",
                  static_cast<unsigned>(record->watchedId));
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_EQ(out.find("destroyed by test"), std::string::npos) << out;
}

// Run in a freshly started copy of this test program (threadsafe death-test
// style re-executes it): no object is made during static initialisation, so
// the first one made here holds the process's first object id.
TEST(ValidatedDeathTest, FirstIdOfTheProcessIsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Validated probe;
            uint64_t first = probe.getObjectId();
            Validated next;
            std::exit(first == 1 && next.getObjectId() > first ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
