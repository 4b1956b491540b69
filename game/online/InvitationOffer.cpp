#include "game/online/InvitationOffer.h"

#include <string>

#include "engine/2d/Scene.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/FileUtils.h"
#include "engine/director/Director.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/play/PlayScene.h"
#include "game/popups/InviteLayer.h"
#include "game/screens/Screens.h"
#include "game/state/SingletonState.h"
#include "services/net/GCHelper.h"
#include "services/net/PastOpponents.h"

namespace {
const char* const kInvitationNotification = "MATCH_INVITATION";
}

InvitationOffer::InvitationOffer()
{
    engine::__NotificationCenter::getInstance()->addObserver(this, callfuncO_selector(InvitationOffer::onInvitation),
                                                             kInvitationNotification, nullptr);
    engine::__NotificationCenter::getInstance()->addObserver(
        this, callfuncO_selector(InvitationOffer::onInvitationGone), kInvitationGoneNotification, nullptr);
}

InvitationOffer::~InvitationOffer()
{
    engine::__NotificationCenter::getInstance()->removeObserver(this, kInvitationNotification);
    engine::__NotificationCenter::getInstance()->removeObserver(this, kInvitationGoneNotification);
}

namespace {
// Takes the popup of an offer that is no longer open away without answering it.
void removeStalePopup(engine::Scene* running)
{
    if (auto* popup = dynamic_cast<InviteLayer*>(running->getChildByTag(InvitationOffer::kPopupTag)))
        popup->forgetOffer();
    running->removeChildByTag(InvitationOffer::kPopupTag, true);
}
} // namespace

void InvitationOffer::onInvitationGone(engine::Ref*)
{
    if (engine::Scene* running = engine::Director::getInstance()->getRunningScene())
        removeStalePopup(running);
}

void InvitationOffer::onInvitation(engine::Ref* payload)
{
    auto* values = dynamic_cast<engine::__Dictionary*>(payload);
    engine::Scene* running = engine::Director::getInstance()->getRunningScene();
    if (!values || !running)
        return;
    auto* name = dynamic_cast<engine::__String*>(values->objectForKey("PlayerName"));
    auto* modeText = dynamic_cast<engine::__String*>(values->objectForKey("Mode"));
    const int mode = modeText && modeText->intValue() == 100 ? 100 : 0;
    // No offer over a running round: its taps would be swallowed and the hero left to die.
    engine::Node* layer = running->getChildren().empty() ? nullptr : running->getChildren().at(0);
    if (auto* round = dynamic_cast<PlayScene*>(layer); round && !round->getChildByTag(PlayScene::kResultTag)) {
        // The inviter hears that this player is playing; nobody was asked.
        engine::log("InvitationOffer: an invitation during a round is turned down");
        if (GCHelper* helper = GCHelper::sharedInstance())
            helper->declineInvitation(InviteDecline::Playing);
        return;
    }
    // A newer invitation replaces the one still on screen (the match code keeps only the newest).
    removeStalePopup(running);
    InviteLayer* popup = InviteLayer::create(name ? name->getCString() : "", mode, [mode](bool yes) {
        GCHelper* helper = GCHelper::sharedInstance();
        if (!yes) {
            if (helper)
                helper->declineInvitation();
            return;
        }
        if (!helper || !helper->hasInvitationOffer())
            return;
        SingletonState::getInstance()->mode = mode;
        Screens::show(OnlineChooseHeroScene::createSceneForInvitation());
    });
    if (!popup)
        return;
    // Known by id from this device's own list: an alias is anyone's to take.
    auto* id = dynamic_cast<engine::__String*>(values->objectForKey("PlayerId"));
    engine::FileUtils* files = engine::FileUtils::getInstance();
    popup->showAcquaintance(id && files && PastOpponents::contains(files->getWritablePath(), id->getCString()));
    running->addChild(popup, 99999, kPopupTag);
}
