#pragma once

#include "services/BridgeReceiver.h"

// The platform half of the bridges for ads and sharing: each call reaches its ad-network glue
// or the share handler. The game-network half lives in another receiver; a composite receiver
// forwards the ad and share calls here.
class AdShareReceiver : public BridgeReceiver
{
public:
    void showMainFullAd(bool overLaunchImage) override;
    void showMainBanner(int position) override;
    void hideMainBanner() override;
    void showBackupFullAd() override;
    void showCnBanner(int position) override;
    void hideCnBanner() override;
    void showCnFloatWindow(bool mustShow) override;
    void initCnFullAd() override;
    void showCnFullAd(bool value) override;

    void share(const std::string& text, const std::string& imagePath, const std::string& url) override;
    void shareToTimeline(const std::string& text, const std::string& imagePath, const std::string& url) override;
};
