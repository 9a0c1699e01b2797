/*
 * Keeps, under one mutex, a list of watched states, each with a queue of ids of gone objects.
 * objectGone appends an id to every watched state's queue, and takeGone hands one state's queue to
 * its caller. An atomic counter totals the ids queued across all states, so anyGone needs no lock.
 * Each change to a queue updates the counter while the lock is held.
 */
#include "foundation/LuaValueAnchors.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace QeltEngine::LuaValueAnchors {

namespace {
struct Waiting {
    const lua_State* state;
    std::vector<uint32_t> ids;
};

std::mutex& lock() {
    // The mutex and the list are allocated and never freed, so a teardown that calls objectGone
    // while statics are being destroyed still finds both alive.
    static std::mutex* m = new std::mutex; // used by teardowns during exit
    return *m;
}
std::vector<Waiting>& waiting() {
    static std::vector<Waiting>* w = new std::vector<Waiting>;
    return *w;
}
std::atomic<int> s_waitingIds{0};
} // namespace

void watchState(const lua_State* mainThread) {
    std::lock_guard<std::mutex> guard(lock());
    // Watching the same state twice is a no-op: one entry per state, so each gone id is queued
    // once for it.
    for (const Waiting& w : waiting())
        if (w.state == mainThread) return;
    waiting().push_back(Waiting{mainThread, {}});
}

void forgetState(const lua_State* mainThread) {
    std::lock_guard<std::mutex> guard(lock());
    std::vector<Waiting>& all = waiting();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Waiting& w) { return w.state == mainThread; });
    if (it == all.end()) return;
    // The forgotten state's queued ids leave the total too, otherwise anyGone would stay true for
    // a queue no one will take.
    s_waitingIds.fetch_sub(static_cast<int>(it->ids.size()));
    all.erase(it);
}

void objectGone(uint32_t id) {
    std::lock_guard<std::mutex> guard(lock());
    // With no watched state the id is dropped. With two, it is queued in both and the counter
    // rises by 2.
    for (Waiting& w : waiting()) {
        w.ids.push_back(id);
        s_waitingIds.fetch_add(1);
    }
}

// A relaxed read without the lock: a quick check made before paying for the lock in takeGone.
bool anyGone() { return s_waitingIds.load(std::memory_order_relaxed) > 0; }

void takeGone(const lua_State* mainThread, std::vector<uint32_t>& ids) {
    ids.clear();
    std::lock_guard<std::mutex> guard(lock());
    for (Waiting& w : waiting()) {
        if (w.state != mainThread) continue;
        s_waitingIds.fetch_sub(static_cast<int>(w.ids.size()));
        // ids was cleared, so the swap empties the state's queue and hands it the caller's old
        // buffer, whose capacity is reused on the next call.
        ids.swap(w.ids);
        return;
    }
}

} // namespace QeltEngine::LuaValueAnchors
