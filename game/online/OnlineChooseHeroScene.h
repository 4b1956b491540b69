#pragma once

#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/base/Geometry.h"
#include "services/net/GameNetwork.h"

namespace engine {
class Event;
class Scene;
class Touch;
namespace extension {
class Scale9Sprite;
}
} // namespace engine

// The lobby of a two-player match: the online mode, a versus panel with both heroes and names,
// the eight heroes in four rows to change one's own, START (a random opponent, with the wait
// layer over the lobby), INVITE (the matchmaker) and BACK. When the match is ready the play
// scene of the mode takes over.
class LoadingOverlay;

class OnlineChooseHeroScene : public engine::Layer
{
public:
    static constexpr int BACK = 0;
    static constexpr int START = 1;
    static constexpr int INVITE = 2;
    static constexpr int kOwnHeroTag = 101;
    static constexpr int kOpponentHeroTag = 102;
    static constexpr int kWaitLayerTag = 9999;
    static constexpr int kInvitePickerTag = 9998;

    static engine::Scene* createScene();
    // The lobby that takes the invitation the player accepted, under the wait layer.
    static engine::Scene* createSceneForInvitation();
    static OnlineChooseHeroScene* create();
    OnlineChooseHeroScene();
    ~OnlineChooseHeroScene() override;
    bool init() override;
    void onEnter() override;
    // Leaving the lobby for anything but the round cancels a search it started.
    void onExit() override;

    void buildStage();
    // Both heroes with their names; again whenever the opponent or the own hero changes.
    void showVersus(engine::Ref* payload = nullptr);
    void menuCallback(engine::Ref* sender);
    // Makes that hero (1..8) the jumping one.
    void ChooseHero(int number);
    // The opponent's record told its hero: the panel shows it.
    void onOpponentKnown(engine::Ref* payload);
    void onMatchReady(engine::Ref* payload);
    // The wait layer's texts for the search's outcome; nothing while no wait layer is shown.
    void MatchMessage(engine::Ref* payload);
    // The opponent was announced but the round never came: the match is ended and the wait
    // says so, its cancel the way back.
    void startTimedOut();
    // A reward was granted: the lobby is rebuilt to show the heroes it made available.
    void checkHeroUnlock(engine::Ref* payload);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);

    int getRowCount() const { return rowCount; }
    float getRowY(int k) const { return rowY[k]; }

private:
    void onBackKey();
    // The wait layer over the lobby while a match is sought.
    void showWaitLayer();
    // INVITE: the list of whom to invite, and the invitation to the one chosen.
    void openInvitePicker();
    void invite(const NetPlayer& player);
    // The localized text with the invited player's name in place of its "%s", shortened to the
    // wait's status line.
    std::string withInvitedName(const char* key, const LoadingOverlay& wait) const;

    engine::Size visibleSize;
    engine::extension::Scale9Sprite* separator = nullptr;
    int rowCount = 4;
    float rowY[5] = {};
    // The play scene has been asked for; a second ready must not start a second round.
    bool leaving = false;
    // Opened for an accepted invitation: it is taken once the lobby is up.
    bool acceptsInvitation = false;
    // An opponent was found; its hero is known only once its record has arrived.
    bool opponentFound = false;
    bool opponentKnown = false;
    // The invited player's name as the wait shows it, for the answer's message.
    std::string invitedName;
    // The wait is for an invited player's answer (whatever its alias, blank too).
    bool inviting = false;
};
