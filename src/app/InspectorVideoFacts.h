#pragma once

namespace QeltEngine {

// Lets the hierarchy inspector's description read video entities, which
// live in the media layer above it.
void installInspectorVideoFacts();

} // namespace QeltEngine
