#pragma once

#include <string>

// Opens a web page for the player and, when the browser cannot be started after all (the
// opener ends in failure: no browser on the machine), says so on screen: a message over the
// running scene. A rate or follow reward waiting for the player's return is granted then, as
// it is when the page cannot be opened at once.
namespace LinkOpener {

// Whether the opener started; its failure, if any, is watched for kWatchSeconds afterwards.
bool open(const std::string& url);
constexpr float kWatchSeconds = 15.0f;
// The z order of the message over the running scene: above the offer that opened the page.
constexpr int kMessageZOrder = 100000;
constexpr int kMessageTag = 7402;

} // namespace LinkOpener
