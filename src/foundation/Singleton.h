#pragma once
#include <cstdlib>
#include <typeinfo>

namespace QeltEngine {

template <class T> class SingletonWrapper;

// What every manager singleton shares: whether the process has begun taking
// its managers down, which the application's destructor says first and every
// process-exit handler says again (a run may end without the application).
class SingletonTeardown {
public:
    static void begin() { s_begun = true; }
    static bool hasBegun() { return s_begun; }
    // Writes the Error row of an access that is refused; the manager is named
    // by its class.
    static void refuse(const std::type_info& manager);

private:
    static inline bool s_begun = false;
};

// Manager singleton: created on first access (init() runs after the object is
// reachable), destroyed by the application or by a process-exit handler,
// whichever comes first.
template <class T>
class Singleton {
public:
    // Null, after an Error row naming the manager, once the teardown has
    // destroyed it: made again then, it would belong to nothing and never be
    // freed, and what it was made from may be gone already. Callers that can
    // run at exit (handlers, finalizers, the destructors of what the
    // teardown frees) handle the null. A manager destroyed outside a
    // teardown (a test starting afresh) is made again on the next access.
    static T* getInstance() {
        if (!s_instance) {
            if (s_destroyed && SingletonTeardown::hasBegun()) {
                SingletonTeardown::refuse(typeid(T));
                return nullptr;
            }
            createInstance();
        }
        return s_instance;
    }

    static void createInstance() {
        T* object = new SingletonWrapper<T>();
        s_instance = object;
        static_cast<Singleton<T>*>(object)->init();
        // The exit handler is registered only once the object is built:
        // every singleton its construction used has registered its own by
        // then, and exit runs handlers in reverse, so those outlive this one
        // (the resource loader thread logs until its manager joins it).
        if (!s_exitHandlerRegistered) {
            s_exitHandlerRegistered = true;
            std::atexit(&Singleton::destroyAtExit);
        }
    }

    static void destroyInstance() {
        if (s_destroyed) return;
        s_destroyed = true;
        if (s_instance) {
            Singleton<T>* object = s_instance;
            object->destroy();
            s_instance = nullptr;
        }
    }

    static bool isDestroyed() { return s_destroyed; }
    // The object if it exists; never creates it.
    static T* peekInstance() { return s_instance; }

protected:
    Singleton() = default;
    virtual void init() {}
    virtual ~Singleton() = default;
    virtual void destroy() { delete this; }

private:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static void destroyAtExit() {
        SingletonTeardown::begin();
        destroyInstance();
    }

    static inline T* s_instance = nullptr;
    static inline bool s_destroyed = false;
    static inline bool s_exitHandlerRegistered = false;
};

// The concrete class that is allocated for T.
template <class T>
class SingletonWrapper final : public T {
public:
    SingletonWrapper() = default;
    ~SingletonWrapper() override = default;
};

} // namespace QeltEngine
