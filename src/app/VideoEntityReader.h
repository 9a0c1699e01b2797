#pragma once

namespace QeltEngine {

// Lets entity descriptions read video entities, which
// live in the media layer above it.
void installVideoEntityReader();

} // namespace QeltEngine
