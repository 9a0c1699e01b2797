/*
 * Builds an ambient track by opening its named stream in the ambient category at once.
 */
#include "media/AmbientTrack.h"

namespace QeltEngine {

AmbientTrack::AmbientTrack(const std::string& name) {
    AmbientTrack::open(name);
}

} // namespace QeltEngine
