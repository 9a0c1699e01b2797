/*
 * Stores the pointer install() passes; get() returns it, null until one is installed.
 */
#include "foundation/HostSettings.h"

namespace QeltEngine {

namespace {
HostSettings* s_settings = nullptr;
} // namespace

HostSettings* HostSettings::get() { return s_settings; }

void HostSettings::install(HostSettings* settings) { s_settings = settings; }

} // namespace QeltEngine
