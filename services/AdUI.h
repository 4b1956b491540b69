#pragma once

#include "engine/2d/Layer.h"
#include "services/AdMgr.h"

namespace engine {
class Touch;
class Event;
class Ref;
}

// The cross-promotion popup: the app's picture with a close and a yes button over a grey veil.
// It swallows every touch below it; any key release closes it.
class AdUI : public engine::Layer
{
public:
    static AdUI* create(const AdMgr::AppInfo& app);
    virtual bool initWithAppInfo(const AdMgr::AppInfo& app);

    bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
    void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
    void onTouchEnded(engine::Touch* touch, engine::Event* event) override;

    void clickCallback(engine::Ref* sender);
    void closeCallback(engine::Ref* sender);
    void closeAd();

    const AdMgr::AppInfo& appInfo() const { return _app; }

private:
    AdMgr::AppInfo _app;
};
