#pragma once

namespace QeltEngine {

// A pointer's cursor as the input layer holds it: an identity that it hands
// back to the scene (InputScene) for everything done with the cursor. The
// cursor entities of the layers above derive from it.
class InputCursor {
protected:
    InputCursor() = default;
    ~InputCursor() = default;
};

} // namespace QeltEngine
