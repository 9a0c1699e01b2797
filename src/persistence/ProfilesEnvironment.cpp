#include "persistence/ProfilesEnvironment.h"

namespace QeltEngine {
namespace persistence {

namespace {
std::shared_ptr<ProfilesEnvironment>& current() {
    static std::shared_ptr<ProfilesEnvironment> environment;
    return environment;
}
} // namespace

ProfilesEnvironment& environment() {
    if (!current()) current() = makeApplicationEnvironment();
    return *current();
}

void setEnvironment(std::shared_ptr<ProfilesEnvironment> replacement) {
    current() = std::move(replacement);
}

} // namespace persistence
} // namespace QeltEngine
