/*
 * Drives four ad-network classes whose requests are written to AdClientStandIn and whose load
 * results come from its scripted outcomes: Loaded or Failed calls the matching callback at once,
 * Pending leaves the state for a later callback. Each class is a lazily created singleton owned by
 * a unique_ptr slot. Showing consumes a ready ad; with nothing ready a class starts a load and may
 * hand the request on through AdBridge, AdMob and GDT to the backup network, MobiSage to the main
 * one. Account settings are checked for presence only.
 */
#include "services/AdGlue.h"

#include <mutex>

#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "services/AdBridge.h"
#include "services/AdClientStandIn.h"
#include "services/ServiceSettings.h"

namespace {

// Serialises the check-and-create in shared, so two first calls at once build a single instance.
std::mutex s_creation;
std::unique_ptr<AdMob> s_adMob;
std::unique_ptr<AdChartBoost> s_chartBoost;
std::unique_ptr<AdGDTHandle> s_gdt;
std::unique_ptr<AdMobiSage> s_mobiSage;

// Returns the object in slot, building it with make on first use; the slot owns it until its
// destroyInstance resets it, and the next call then builds a fresh one. The non-capturing lambdas
// passed in convert to the plain function pointer make expects.
template <typename T>
T* shared(std::unique_ptr<T>& slot, T* (*make)())
{
    std::lock_guard<std::mutex> lock(s_creation);
    if (!slot)
        slot.reset(make());
    return slot.get();
}

// The client is handed the account value; only whether it is configured is ever recorded.
void configure(const std::string& network, const char* role, const char* key)
{
    // An empty value counts as missing. Example: configure("AdMob", "banner unit", key) records
    // "AdMob banner unit set" or "AdMob banner unit missing".
    const bool present = !ServiceSettings::value(key).empty();
    AdClientStandIn::record(network + " " + role + (present ? " set" : " missing"));
}

int windowHeight()
{
    engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
    // Zero when there is no GL view, which launchImageForHeight maps to the tall default image.
    return view ? static_cast<int>(view->getFrameSize().height) : 0;
}

} // namespace

// --- AdMob

AdMob* AdMob::sharedInstance()
{
    return shared<AdMob>(s_adMob, [] { return new AdMob(); });
}

void AdMob::destroyInstance()
{
    s_adMob.reset();
}

const char* AdMob::launchImageForHeight(int height)
{
    // Example: 480 gives Default.png and 1024 gives Default~ipad.png; any other height, zero
    // included, gives Default-568h.png.
    if (height == 480)
        return "Default.png";
    if (height == 1024)
        return "Default~ipad.png";
    return "Default-568h.png";
}

void AdMob::initInterstitial()
{
    configure("AdMob", "interstitial unit", "ADMOB_INTERSTITIAL_UNIT_ID");
    // Any earlier interstitial is replaced, so its ready flag starts over as false.
    _interstitial.reset(new Interstitial());
}

void AdMob::load()
{
    AdClientStandIn::record("AdMob load");
    // Loaded marks the interstitial ready and Failed drops it, so the next show builds a new one;
    // Pending leaves it waiting for a callback.
    switch (AdClientStandIn::nextLoad("AdMob")) {
    case AdClientStandIn::Outcome::Loaded:
        interstitialDidReceiveAd();
        break;
    case AdClientStandIn::Outcome::Failed:
        interstitialDidFailToReceiveAd();
        break;
    case AdClientStandIn::Outcome::Pending:
        break;
    }
}

void AdMob::showAdMobFullAd(bool overLaunchImage)
{
    // The start-up path records the covered launch image and loads; it never presents an already
    // ready ad and never falls back to the backup network.
    if (overLaunchImage) {
        if (!_interstitial)
            initInterstitial();
        AdClientStandIn::record(std::string("AdMob loadAndDisplay over ") + launchImageForHeight(windowHeight()));
        load();
        return;
    }
    bool isNew = false;
    if (!_interstitial) {
        initInterstitial();
        isNew = true;
    }
    if (_interstitial->ready) {
        // A presented interstitial is spent: the next request must not present it again.
        _interstitial->ready = false;
        AdClientStandIn::record("AdMob present");
        return;
    }
    load();
    // A new interstitial has only just started loading: showing the backup now would show an
    // ad at every first request.
    if (!isNew)
        AdBridge::showBackupFullAd();
}

void AdMob::interstitialDidReceiveAd()
{
    if (_interstitial)
        _interstitial->ready = true;
}

void AdMob::interstitialDidDismissScreen()
{
    // The shown interstitial is discarded and its successor preloaded, so a later show can present
    // at once if that load succeeds.
    _interstitial.reset();
    initInterstitial();
    load();
}

void AdMob::interstitialDidFailToReceiveAd()
{
    // With the interstitial gone, the next show builds a new one, and isNew then holds back the
    // backup network for that request.
    _interstitial.reset();
}

void AdMob::showAdMobBannerView(int position)
{
    _isShowBanner = true;
    // A banner already requested only re-records, unhide if its load succeeded and load otherwise;
    // position is then ignored.
    if (_hasBanner) {
        AdClientStandIn::record(_isLoadBannerSuccess ? "AdMob banner unhide" : "AdMob banner load");
        return;
    }
    configure("AdMob", "banner unit", "ADMOB_BANNER_UNIT_ID");
    _hasBanner = true;
    // Position 1 records a bottom banner; any other value records no position.
    AdClientStandIn::record(std::string("AdMob banner load") + (position == 1 ? " bottom" : ""));
}

void AdMob::hiddenAdmobBannerView()
{
    _isShowBanner = false;
    if (_hasBanner)
        AdClientStandIn::record("AdMob banner hide");
}

void AdMob::adViewDidReceiveAd()
{
    _isLoadBannerSuccess = true;
    // The state recorded follows the latest show or hide request, so a hide made before the load
    // arrives keeps the banner hidden.
    AdClientStandIn::record(_isShowBanner ? "AdMob banner visible" : "AdMob banner hidden");
}

void AdMob::adViewDidFailToReceiveAd()
{
    _isLoadBannerSuccess = false;
}

// --- AdChartBoost

AdChartBoost* AdChartBoost::sharedInstance()
{
    return shared<AdChartBoost>(s_chartBoost, [] { return new AdChartBoost(); });
}

void AdChartBoost::destroyInstance()
{
    s_chartBoost.reset();
}

AdChartBoost::AdChartBoost()
{
    // Construction, on the first sharedInstance call, checks the settings, starts the session and
    // the first cache, so even the first show may find an ad cached.
    configure("ChartBoost", "app id", "CHARTBOOST_APP_ID");
    configure("ChartBoost", "app signature", "CHARTBOOST_APP_SIGNATURE");
    AdClientStandIn::record("ChartBoost start session");
    cacheInterstitial();
}

void AdChartBoost::cacheInterstitial()
{
    AdClientStandIn::record("ChartBoost cache");
    switch (AdClientStandIn::nextLoad("ChartBoost")) {
    case AdClientStandIn::Outcome::Loaded:
        didCacheInterstitial();
        break;
    case AdClientStandIn::Outcome::Failed:
        didFailToLoadInterstitial();
        break;
    case AdClientStandIn::Outcome::Pending:
        break;
    }
}

void AdChartBoost::showWithChartBoostAD()
{
    // A cached ad is shown once; without one, this request only starts caching and shows nothing.
    if (_cached) {
        _cached = false;
        AdClientStandIn::record("ChartBoost show");
    } else {
        cacheInterstitial();
    }
}

void AdChartBoost::didCacheInterstitial()
{
    _cached = true;
}

void AdChartBoost::didCloseInterstitial()
{
    // Closing caches the next ad at once, ready for the following show.
    cacheInterstitial();
}

// A failed cache leaves _cached false, so the next show tries caching again.
void AdChartBoost::didFailToLoadInterstitial()
{
}

// --- AdGDTHandle

AdGDTHandle* AdGDTHandle::sharedInstance()
{
    return shared<AdGDTHandle>(s_gdt, [] { return new AdGDTHandle(); });
}

void AdGDTHandle::destroyInstance()
{
    s_gdt.reset();
}

void AdGDTHandle::initGDTInterstitial()
{
    // Settings are checked only when the object is first created; later calls reuse it and just
    // load again.
    if (!_interstitialObj) {
        configure("GDT", "app key", "GDT_APP_KEY");
        configure("GDT", "interstitial placement", "GDT_INTERSTITIAL_PLACEMENT_ID");
        _interstitialObj.reset(new Interstitial());
    }
    AdClientStandIn::record("GDT load");
    switch (AdClientStandIn::nextLoad("GDT")) {
    case AdClientStandIn::Outcome::Loaded:
        interstitialSuccessToLoadAd();
        break;
    case AdClientStandIn::Outcome::Failed:
        interstitialFailToLoadAd();
        break;
    case AdClientStandIn::Outcome::Pending:
        break;
    }
}

void AdGDTHandle::showGDTInterstitial(bool)
{
    // With nothing ready, a load starts and the backup network shows at once, even on the very
    // first request.
    if (_interstitialObj && _interstitialObj->ready) {
        _interstitialObj->ready = false;
        AdClientStandIn::record("GDT present");
        return;
    }
    initGDTInterstitial();
    AdBridge::showBackupFullAd();
}

void AdGDTHandle::interstitialSuccessToLoadAd()
{
    if (_interstitialObj)
        _interstitialObj->ready = true;
}

void AdGDTHandle::interstitialFailToLoadAd()
{
    if (_interstitialObj)
        _interstitialObj->ready = false;
}

void AdGDTHandle::interstitialDidDismissScreen()
{
    // The shown ad is spent; the next show loads a fresh one.
    if (_interstitialObj)
        _interstitialObj->ready = false;
}

void AdGDTHandle::showGDTBannerView(int position)
{
    // A banner whose load has not succeeded is requested again, settings check included.
    if (_hasBanner && _isLoadBannerSuccess) {
        AdClientStandIn::record("GDT banner unhide");
        return;
    }
    configure("GDT", "banner placement", "GDT_BANNER_PLACEMENT_ID");
    _hasBanner = true;
    AdClientStandIn::record(std::string("GDT banner load") + (position == 1 ? " bottom" : ""));
}

void AdGDTHandle::hiddenGDTBannerView()
{
    if (_hasBanner)
        AdClientStandIn::record("GDT banner hide");
}

void AdGDTHandle::bannerViewDidReceived()
{
    _isLoadBannerSuccess = true;
}

void AdGDTHandle::bannerViewFailToReceived()
{
    _isLoadBannerSuccess = false;
}

// --- AdMobiSage

AdMobiSage* AdMobiSage::sharedInstance()
{
    return shared<AdMobiSage>(s_mobiSage, [] { return new AdMobiSage(); });
}

void AdMobiSage::destroyInstance()
{
    s_mobiSage.reset();
}

AdMobiSage::AdMobiSage()
{
    configure("MobiSage", "publisher id", "MOBISAGE_PUBLISHER_ID");
    configure("MobiSage", "channel", "MOBISAGE_CHANNEL");
}

void AdMobiSage::newFloatWindow()
{
    // Each call replaces the float window and checks its setting again; a scripted Loaded reaches
    // floatWindowRequestSucceeded before returning.
    configure("MobiSage", "float slot", "MOBISAGE_FLOAT_SLOT");
    _floatWindow.reset(new FloatWindow());
    AdClientStandIn::record("MobiSage float request");
    switch (AdClientStandIn::nextLoad("MobiSage")) {
    case AdClientStandIn::Outcome::Loaded:
        floatWindowRequestSucceeded();
        break;
    case AdClientStandIn::Outcome::Failed:
        floatWindowRequestFailed();
        break;
    case AdClientStandIn::Outcome::Pending:
        break;
    }
}

void AdMobiSage::showAdMobiSageMobiSageFloatWindow(bool mustShow)
{
    // Kept so that a request which succeeds later shows the window right away.
    _isMustShow = mustShow;
    if (_isReadyFloatWindow) {
        AdClientStandIn::record("MobiSage float show");
        _isReadyFloatWindow = false;
        _isMustShow = false;
        return;
    }
    // A request still pending: the main network shows instead, and the request starts over.
    if (_floatWindow)
        AdBridge::showMainFullAd(false);
    newFloatWindow();
}

void AdMobiSage::floatWindowRequestSucceeded()
{
    engine::log("MobiSage: float window ready");
    // A show asked for with mustShow while the request was pending is made here.
    if (_isMustShow) {
        AdClientStandIn::record("MobiSage float show");
        _isMustShow = false;
    }
    _isReadyFloatWindow = true;
}

void AdMobiSage::floatWindowRequestFailed()
{
    engine::log("MobiSage: float window failed");
    // With no window held, the next show requests again without handing over to the main network.
    _floatWindow.reset();
    _isReadyFloatWindow = false;
}

void AdMobiSage::floatWindowClicked()
{
    engine::log("MobiSage: float window clicked");
}

void AdMobiSage::floatWindowClosed()
{
    engine::log("MobiSage: float window closed");
    _isReadyFloatWindow = false;
    _isMustShow = false;
    newFloatWindow();
    // The preload of the next window is not ready until its request succeeds.
}

void AdMobiSage::showAdMobiSageBannerView(int position)
{
    _isShowBanner = true;
    // Keeps the last requested position; the record itself only marks 1 as bottom.
    _adPosMark = position;
    if (_hasBanner && _isLoadBannerSuccess) {
        AdClientStandIn::record("MobiSage banner unhide");
        return;
    }
    configure("MobiSage", "banner slot", "MOBISAGE_BANNER_SLOT");
    _hasBanner = true;
    AdClientStandIn::record(std::string("MobiSage banner load") + (position == 1 ? " bottom" : ""));
}

void AdMobiSage::hiddenAdMobiSageBannerView()
{
    _isShowBanner = false;
    if (_hasBanner)
        AdClientStandIn::record("MobiSage banner hide");
}

void AdMobiSage::bannerShown()
{
    _isLoadBannerSuccess = true;
    AdClientStandIn::record(_isShowBanner ? "MobiSage banner visible" : "MobiSage banner hidden");
}

void AdMobiSage::bannerFailed()
{
    _isLoadBannerSuccess = false;
    AdClientStandIn::record("MobiSage banner hide");
    // Besides recording a hide, listeners of ADBANNER_FAILD_NOTIFICATION are told of the failure,
    // with no object attached.
    engine::__NotificationCenter::getInstance()->postNotification("ADBANNER_FAILD_NOTIFICATION", nullptr);
}

void AdMobiSage::showAdMobiSageFullAd(bool overLaunchImage)
{
    // Each splash request checks its setting again; _hasSplash stays set until splashClosed clears
    // it.
    configure("MobiSage", "splash slot", "MOBISAGE_SPLASH_SLOT");
    _hasSplash = true;
    AdClientStandIn::record(std::string("MobiSage splash") +
                            (overLaunchImage ? std::string(" over ") + AdMob::launchImageForHeight(windowHeight()) : ""));
}

void AdMobiSage::splashClosed()
{
    _hasSplash = false;
}
