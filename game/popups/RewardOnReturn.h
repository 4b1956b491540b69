#pragma once

// The rate and follow rewards on a desktop: opening the page in the browser does not send the
// game's window to the background, so the reward is granted when the player comes back to the
// window (it gets the focus again), or at once when the page could not be opened.
namespace RewardOnReturn {

// After the page of the pending reward was asked to open; `opened` is whether it started.
void awaitReturn(bool opened);
// Grants the pending rate or follow reward and announces the new heroes, so the screen
// showing them refreshes; nothing for any other pending kind.
void grantPending();
// Whether a return is awaited.
bool isAwaiting();

} // namespace RewardOnReturn
