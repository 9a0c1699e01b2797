/*
 * Default hit test: runs the root's findResponder with the point and the skipped responder, and
 * answers the root when nothing hits.
 */
#include "input/InputScene.h"

#include "input/InputResponder.h"

namespace QeltEngine {

InputResponder* InputScene::findResponderAt(const Vector2f& screenPoint, InputResponder* skip) {
    InputResponder* root = getRootResponder();
    if (!root) return nullptr;
    ResponderQuery query;
    query.screenPoint = screenPoint;
    query.skip = skip;
    InputResponder* hit = root->findResponder(screenPoint, query);
    return hit ? hit : root;
}

} // namespace QeltEngine
