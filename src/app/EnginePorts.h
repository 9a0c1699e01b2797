#pragma once

namespace QeltEngine {

// Every port a lower layer declares for what it needs from above is
// installed here, in start-up order, and nowhere else (the README's layout
// section lists them). The application's constructor installs them before
// its platform exists; its destructor removes what would outlive it.
void installEnginePorts();
void removeEnginePorts();

} // namespace QeltEngine
