#pragma once

// The game's plain calls to the share sheet and the chat app.
namespace ShareBridge {

void share(const char* text, const char* imagePath, const char* url);
void shareToTimeline(const char* text, const char* imagePath, const char* url);

} // namespace ShareBridge
