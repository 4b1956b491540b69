/*
 * Forwards the game's share calls to the current bridge receiver, turning null C strings into
 * empty strings; when no receiver is present the calls do nothing.
 */
#include "services/ShareBridge.h"

#include <string>

#include "services/BridgeReceiver.h"

namespace ShareBridge {

namespace {
std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}
} // namespace

void share(const char* text_, const char* imagePath, const char* url)
{
    if (BridgeReceiver* r = BridgeReceiver::get())
        r->share(text(text_), text(imagePath), text(url));
}

void shareToTimeline(const char* text_, const char* imagePath, const char* url)
{
    if (BridgeReceiver* r = BridgeReceiver::get())
        r->shareToTimeline(text(text_), text(imagePath), text(url));
}

} // namespace ShareBridge
