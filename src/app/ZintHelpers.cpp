/*
 * Defines the ZintHelpers members that have bodies outside the header: three stubs that log a row
 * and give a negative answer, and the handler cleanup.
 */
#include "app/ZintHelpers.h"
#include "foundation/Log.h"

namespace QeltEngine {

bool ZintHelpers::alreadyRatedOrDeclined() {
    Log::writeError("'%s' is not implemented", "alreadyRatedOrDeclined");
    return false;
}

bool ZintHelpers::isInternetAvailable() {
    Log::writeError("'%s' is not implemented", "isInternetAvailable");
    return false;
}

RenderedObject* ZintHelpers::getZintSplashButton() {
    // This one logs as Info, unlike the two Error rows above.
    Log::writeInfo("'%s' is not implemented", "ZintHelpers::getZintSplashButton()");
    return nullptr;
}

void ZintHelpers::removeAllHandlers() {
    onNewsLetterSentComplete.removeAll();
    onUserNameChanged.removeAll();
    onReloadScore.removeAll();
    onScoreSent.removeAll();
    onMainMenuButtonClick.removeAll();
    onMoreGamesClosed.removeAll();
}

} // namespace QeltEngine
