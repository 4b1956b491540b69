#pragma once

// The game's plain calls to the ad networks (only interstitials are requested by the game;
// the banner calls and initCnFullAd stay part of the interface).
namespace AdBridge {

void showMainFullAd(bool overLaunchImage);
void showMainBanner(int position);
void hideMainBanner();
void showBackupFullAd();
void showCnBanner(int position);
void hideCnBanner();
void showCnFloatWindow(bool mustShow);
void initCnFullAd();
void showCnFullAd(bool value);

} // namespace AdBridge
