#pragma once
#include "foundation/RefCounted.h"
#include <boost/signals2/connection.hpp>
#include <boost/signals2/dummy_mutex.hpp>
#include <boost/signals2/expired_slot.hpp>
#include <boost/signals2/signal_type.hpp>
#include <functional>
#include <memory>

namespace QeltEngine {

// A handler's connection. Dropping it leaves the handler connected; remove()
// disconnects it (a no-op once the notification was cleared or destroyed).
class Connection {
public:
    Connection() = default;
    explicit Connection(const boost::signals2::connection& c) : m_connection(c) {}
    void remove() { m_connection.disconnect(); }
    bool isConnected() const { return m_connection.connected(); }

private:
    boost::signals2::connection m_connection;
};

// The engine's event type. The signal is created on the first connection and
// given back when it is found empty, so an unsubscribed notification costs one
// null pointer. Everything happens on the main thread. A notification that
// scripts reach carries the name they know it by (a string literal, kept as
// given), so messages about its handlers can name it.
template <class Sig>
class Notification : public RefCounted {
    // Calls the handlers in order. An emission made by notifyUntil stops
    // before the next handler once its flag is set; the flag is read from
    // the notification as the emission starts, so nested ones keep their own.
    struct UntilStopped {
        using result_type = void;
        const bool* const* stop = nullptr;
        template <class It>
        void operator()(It first, It last) const {
            const bool* until = stop ? *stop : nullptr;
            for (; first != last; ++first) {
                if (until && *until) return;
                try {
                    *first;
                } catch (const boost::signals2::expired_slot&) {
                }
            }
        }
    };

public:
    // A script's value of a notification lasts as long as the notification
    // (fields on it, weak-keyed entries), as every engine object's does.
    static constexpr bool kLuaValueLastsWithObject = true;

    using Slot = std::function<Sig>;
    using Signal = typename boost::signals2::signal_type<
        Sig, boost::signals2::keywords::mutex_type<boost::signals2::dummy_mutex>,
        boost::signals2::keywords::combiner_type<UntilStopped>>::type;

    Notification() = default;
    explicit Notification(const char* name) : m_name(name) {}
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    ~Notification() override { delete m_signal; }

    Connection connect(const Slot& slot) {
        if (!m_signal) m_signal = new Signal(UntilStopped{&m_stop});
        m_releasePending = false;
        return Connection(m_signal->connect(slot, boost::signals2::at_back));
    }

    template <class... Args>
    void notify(Args&&... args) {
        if (!m_signal) return;
        if (m_signal->empty()) {
            releaseSignal();
            return;
        }
        EmitGuard guard(*this, nullptr);
        (*m_signal)(std::forward<Args>(args)...);
    }

    // As notify, but the handlers not yet called are skipped once `stop` is
    // true (a handler changed what is being notified and the change was
    // notified in full: the rest would hear a stale value).
    template <class... Args>
    void notifyUntil(const bool& stop, Args&&... args) {
        if (!m_signal) return;
        if (m_signal->empty()) {
            releaseSignal();
            return;
        }
        EmitGuard guard(*this, &stop);
        (*m_signal)(std::forward<Args>(args)...);
    }

    // Fires the handlers connected now, once, and takes them off first: one
    // connected while they run waits for the next time, and one that makes
    // this fire again reaches only those. Does nothing while the handlers
    // are already running (a script fired it itself): they stay connected.
    template <class... Args>
    void notifyOnce(Args&&... args) {
        if (!m_signal || m_emitDepth > 0) return;
        std::unique_ptr<Signal> signal(m_signal);
        m_signal = nullptr;
        m_releasePending = false;
        const StopScope stop(*this, nullptr);
        (*signal)(std::forward<Args>(args)...);
    }

    void removeAll() {
        if (!m_signal) return;
        m_signal->disconnect_all_slots();
        releaseSignal();
    }

    bool hasSignal() const { return m_signal != nullptr; }
    bool hasHandlers() const { return m_signal && !m_signal->empty(); }
    std::size_t handlerCount() const { return m_signal ? m_signal->num_slots() : 0; }
    // The name scripts know it by, or null.
    const char* getName() const { return m_name; }

private:
    // The signal is never freed while it emits; the release waits for the
    // outermost emission to return.
    void releaseSignal() {
        if (m_emitDepth > 0) {
            m_releasePending = true;
            return;
        }
        delete m_signal;
        m_signal = nullptr;
        m_releasePending = false;
    }

    // The stop flag of the emission being started, put back as it returns.
    struct StopScope {
        StopScope(Notification& n, const bool* stop) : n(n), saved(n.m_stop) { n.m_stop = stop; }
        ~StopScope() { n.m_stop = saved; }
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;
        Notification& n;
        const bool* const saved;
    };

    struct EmitGuard {
        EmitGuard(Notification& n, const bool* stop) : n(n), stop(n, stop) { ++n.m_emitDepth; }
        ~EmitGuard() {
            if (--n.m_emitDepth == 0 && n.m_releasePending) {
                if (n.m_signal && n.m_signal->empty()) n.releaseSignal();
                else n.m_releasePending = false;
            }
        }
        Notification& n;
        const StopScope stop;
    };

    Signal* m_signal = nullptr;
    const char* m_name = nullptr;
    // The stop flag of the emission being started (null: none).
    const bool* m_stop = nullptr;
    int m_emitDepth = 0;
    bool m_releasePending = false;
};

} // namespace QeltEngine
