/*
 * Provides IPlatform's base behaviour. It owns the window, the render system and the ZintHelpers
 * object, and deletes all three. Optional system services get empty answers. A one-slot URL queue
 * is filled by openURL from a resource file. openPendingURL runs from the application's game
 * update and once more in its destructor, and hands the URL to shellOpen.
 */
#include "app/IPlatform.h"

#include "app/IWindow.h"
#include "app/ZintHelpers.h"
#include "foundation/DataStream.h"
#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "resources/ResourceManager.h"

namespace QeltEngine {

IPlatform::IPlatform() = default;

IPlatform::~IPlatform() {
    delete m_window;
    m_window = nullptr;
    if (m_renderSystem) {
        // The global render system is reset before its object is deleted, so nothing reads the
        // freed pointer through it. A global that points to another render system is left alone.
        if (peekRenderSystem() == m_renderSystem) setRenderSystem(nullptr);
        delete m_renderSystem;
        m_renderSystem = nullptr;
    }
    delete m_zintHelpers;
    m_zintHelpers = nullptr;
}

void IPlatform::callVirtualKeyboardWithFrame(Rectangle<float>) {}
void IPlatform::hideVirtualKeyboard() {}
void IPlatform::showMessageBox(const std::string&) {}

void IPlatform::setZintHelpers(ZintHelpers* helpers) { m_zintHelpers = helpers; }
ZintHelpers* IPlatform::getZintHelpers() { return m_zintHelpers; }

unsigned int IPlatform::getTotalPhysMemorySize() const { return 0; }
unsigned int IPlatform::getAvailablePhysMemorySize() const { return 0; }
bool IPlatform::getOpenFileName(std::string&) const { return false; }
void IPlatform::shellOpen(const std::string&) {}

IWindow* IPlatform::getWindow() {
    if (!m_window) Log::writeInfo("IPlatform: getting m_window when it hasn't been created yet.");
    return m_window;
}

RenderSystem* IPlatform::getRenderSystem() {
    return reportMissingRenderSystem(m_renderSystem);
}

void IPlatform::setPatchDirectoryPath(const std::string& path) {
    Log::writeInfo("setPatchDirectoryPath('%s')", path.c_str());
    m_patchDirectoryPath = path;
}

void IPlatform::openURL(const std::string& fileName) {
    DataStream* stream = ResourceManager::getInstance()->openFile(fileName);
    if (!stream) {
        // Nothing answers to the name: nothing is queued, and a URL queued
        // earlier stays.
        Log::writeError("openURL: can't open '%s'", fileName.c_str());
        return;
    }
    std::string url;
    // The slot changes only when the whole stream was read, so a failed read keeps any earlier
    // URL. The stream is released either way.
    if (readWholeStream(stream, url)) m_pendingURL = url;
    stream->release();
}

void IPlatform::openPendingURL() {
    if (m_pendingURL.empty()) return;
    // Cleared before shellOpen, so each URL is handed over once, and a URL queued during shellOpen
    // stays for the next call.
    std::string url = m_pendingURL;
    m_pendingURL.clear();
    shellOpen(url);
}

} // namespace QeltEngine
