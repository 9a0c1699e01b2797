#pragma once
#include "persistence/ProfilesEnvironment.h"
#include <memory>

namespace QeltEngine {

// The running program as the profiles and preferences see it; the
// application installs it through persistence::installApplicationEnvironment.
std::shared_ptr<persistence::ProfilesEnvironment> makeApplicationProfilesEnvironment();

} // namespace QeltEngine
