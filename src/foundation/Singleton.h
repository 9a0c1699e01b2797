#pragma once
#include <cstdlib>

namespace QeltEngine {

template <class T> class SingletonWrapper;

// Manager singleton: created on first access (init() runs after the object is
// reachable), destroyed by the application or by a process-exit handler,
// whichever comes first.
template <class T>
class Singleton {
public:
    static T* getInstance() {
        if (!s_instance) createInstance();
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
            std::atexit(&Singleton::destroyInstance);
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
