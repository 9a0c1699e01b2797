/*
 * Keeps the installed implementation in a file-local pointer it does not own; install replaces it.
 */
#include "ui/ControlSoundEffects.h"

namespace QeltEngine {

namespace {
ControlSoundEffects* s_effects = nullptr;
} // namespace

void ControlSoundEffects::install(ControlSoundEffects* effects) { s_effects = effects; }
ControlSoundEffects* ControlSoundEffects::get() { return s_effects; }

} // namespace QeltEngine
