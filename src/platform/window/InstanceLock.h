#pragma once
#include <string>

// The single-instance test (a named mutex and a window lookup on Windows): an
// exclusive lock on a file named after the game; the holder writes its window
// title into the file so a second instance can name it.
namespace QeltEngine::sdl {

class InstanceLock {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Locks "<folder>/<name>.lock". `folder` empty: $XDG_RUNTIME_DIR, else
    // `fallbackFolder`.
    Result acquire(const std::string& name, const std::string& fallbackFolder);
    void release();
    bool isHeld() const { return m_fd >= 0; }

    // The title the running instance wrote (empty when none); for the
    // refusing instance.
    const std::string& getOwnerTitle() const { return m_ownerTitle; }
    // The holder's current window title, for a later refusal message.
    void writeTitle(const std::string& title);

    const std::string& getPath() const { return m_path; }

    // The folder the lock lies in: $XDG_RUNTIME_DIR when set, else the
    // fallback.
    static std::string lockFolder(const std::string& fallbackFolder);

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_ownerTitle;
};

} // namespace QeltEngine::sdl
