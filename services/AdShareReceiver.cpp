/*
 * Forwards each ad and share call unchanged to one ad network's shared glue object or to the share
 * handler's static functions. The receiver keeps no state of its own, so call order and repeated
 * calls are left to those objects.
 */
#include "services/AdShareReceiver.h"

#include "services/AdGlue.h"
#include "services/WeiXinHandle.h"

void AdShareReceiver::showMainFullAd(bool overLaunchImage)
{
    AdMob::sharedInstance()->showAdMobFullAd(overLaunchImage);
}

void AdShareReceiver::showMainBanner(int position)
{
    AdMob::sharedInstance()->showAdMobBannerView(position);
}

void AdShareReceiver::hideMainBanner()
{
    AdMob::sharedInstance()->hiddenAdmobBannerView();
}

void AdShareReceiver::showBackupFullAd()
{
    AdChartBoost::sharedInstance()->showWithChartBoostAD();
}

void AdShareReceiver::showCnBanner(int position)
{
    AdMobiSage::sharedInstance()->showAdMobiSageBannerView(position);
}

void AdShareReceiver::hideCnBanner()
{
    AdMobiSage::sharedInstance()->hiddenAdMobiSageBannerView();
}

void AdShareReceiver::showCnFloatWindow(bool mustShow)
{
    AdMobiSage::sharedInstance()->showAdMobiSageMobiSageFloatWindow(mustShow);
}

void AdShareReceiver::initCnFullAd()
{
    AdGDTHandle::sharedInstance()->initGDTInterstitial();
}

void AdShareReceiver::showCnFullAd(bool value)
{
    AdGDTHandle::sharedInstance()->showGDTInterstitial(value);
}

void AdShareReceiver::share(const std::string& text, const std::string& imagePath, const std::string& url)
{
    // The C strings point into the caller's strings and stay valid only for the length of this
    // call.
    WeiXinHandle::share(text.c_str(), imagePath.c_str(), url.c_str());
}

void AdShareReceiver::shareToTimeline(const std::string& text, const std::string& imagePath, const std::string& url)
{
    // shareToTimeline reaches shareToWeiXin, while share reaches WeiXinHandle::share.
    WeiXinHandle::shareToWeiXin(text.c_str(), imagePath.c_str(), url.c_str());
}
