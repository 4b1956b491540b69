#pragma once

#include <memory>
#include <string>

// The glue between the game's ad calls and the four ad-network clients (stand-ins here, see
// AdClientStandIn). Each is a process-wide singleton; a network with nothing ready starts
// loading and lets another network show instead. Account values come from ServiceSettings.

// The main network: banner and interstitial.
class AdMob
{
public:
    static AdMob* sharedInstance();
    static void destroyInstance();

    void showAdMobFullAd(bool overLaunchImage);
    void showAdMobBannerView(int position);
    void hiddenAdmobBannerView();
    void initInterstitial();

    // Client callbacks.
    void interstitialDidReceiveAd();
    void interstitialDidDismissScreen();
    void interstitialDidFailToReceiveAd();
    void adViewDidReceiveAd();
    void adViewDidFailToReceiveAd();

    bool hasInterstitial() const { return _interstitial != nullptr; }
    // The launch image the start-up interstitial covers, by the window's height in points.
    static const char* launchImageForHeight(int height);

private:
    struct Interstitial
    {
        bool ready = false;
    };
    void load();

    std::unique_ptr<Interstitial> _interstitial;
    bool _hasBanner = false;
    bool _isLoadBannerSuccess = false;
    bool _isShowBanner = false;
};

// The backup network: interstitials from a cache.
class AdChartBoost
{
public:
    static AdChartBoost* sharedInstance();
    static void destroyInstance();

    void showWithChartBoostAD();
    // Client callbacks.
    void didCacheInterstitial();
    void didCloseInterstitial();
    void didFailToLoadInterstitial();

private:
    AdChartBoost();
    void cacheInterstitial();
    bool _cached = false;
};

// The app-key network: interstitials for Chinese-language phones.
class AdGDTHandle
{
public:
    static AdGDTHandle* sharedInstance();
    static void destroyInstance();

    void initGDTInterstitial();
    void showGDTInterstitial(bool value);
    void showGDTBannerView(int position);
    void hiddenGDTBannerView();

    // Client callbacks.
    void interstitialSuccessToLoadAd();
    void interstitialFailToLoadAd();
    void interstitialDidDismissScreen();
    void bannerViewDidReceived();
    void bannerViewFailToReceived();

private:
    struct Interstitial
    {
        bool ready = false;
    };
    std::unique_ptr<Interstitial> _interstitialObj;
    bool _hasBanner = false;
    bool _isLoadBannerSuccess = false;
};

// The float-window network for Chinese-language devices.
class AdMobiSage
{
public:
    static AdMobiSage* sharedInstance();
    static void destroyInstance();

    void showAdMobiSageBannerView(int position);
    void hiddenAdMobiSageBannerView();
    void showAdMobiSageMobiSageFloatWindow(bool mustShow);
    void showAdMobiSageFullAd(bool overLaunchImage);

    // Client callbacks.
    void floatWindowRequestSucceeded();
    void floatWindowRequestFailed();
    void floatWindowClicked();
    void floatWindowClosed();
    void bannerShown();
    void bannerFailed();
    void splashClosed();

    bool hasPendingFloatWindow() const { return _floatWindow != nullptr; }
    bool isReadyFloatWindow() const { return _isReadyFloatWindow; }

private:
    AdMobiSage();
    struct FloatWindow
    {
    };
    void newFloatWindow();

    std::unique_ptr<FloatWindow> _floatWindow;
    bool _hasBanner = false;
    bool _hasSplash = false;
    int _adPosMark = 0;
    bool _isReadyFloatWindow = false;
    bool _isMustShow = false;
    bool _isLoadBannerSuccess = false;
    bool _isShowBanner = false;
};
