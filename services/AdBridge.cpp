/*
 * Forwards each of the game's ad calls, arguments unchanged, to the object BridgeReceiver::get
 * returns; when that is null the call does nothing, so a call made while no receiver is present is
 * dropped rather than queued.
 */
#include "services/AdBridge.h"

#include "services/BridgeReceiver.h"

namespace AdBridge {

namespace {
// Looked up on every call and never cached, so a receiver that appears later serves the next call.
BridgeReceiver* receiver()
{
    return BridgeReceiver::get();
}
} // namespace

void showMainFullAd(bool overLaunchImage)
{
    if (auto* r = receiver())
        r->showMainFullAd(overLaunchImage);
}
void showMainBanner(int position)
{
    if (auto* r = receiver())
        r->showMainBanner(position);
}
void hideMainBanner()
{
    if (auto* r = receiver())
        r->hideMainBanner();
}
void showBackupFullAd()
{
    if (auto* r = receiver())
        r->showBackupFullAd();
}
void showCnBanner(int position)
{
    if (auto* r = receiver())
        r->showCnBanner(position);
}
void hideCnBanner()
{
    if (auto* r = receiver())
        r->hideCnBanner();
}
void showCnFloatWindow(bool mustShow)
{
    if (auto* r = receiver())
        r->showCnFloatWindow(mustShow);
}
void initCnFullAd()
{
    if (auto* r = receiver())
        r->initCnFullAd();
}
void showCnFullAd(bool value)
{
    if (auto* r = receiver())
        r->showCnFullAd(value);
}

} // namespace AdBridge
