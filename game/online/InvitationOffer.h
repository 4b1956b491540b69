#pragma once

#include "engine/base/Ref.h"

// Shows each invitation the match code offers ("MATCH_INVITATION") as a popup over whatever
// screen is up. YES takes the player to the lobby of the inviter's mode, where the invitation
// is taken; NO turns it down. One lives as long as the game network does.
class InvitationOffer : public engine::Ref
{
public:
    static constexpr int kPopupTag = 7302;

    InvitationOffer();
    ~InvitationOffer() override;

    void onInvitation(engine::Ref* payload);
    // The offer ran out unanswered: its popup goes.
    void onInvitationGone(engine::Ref* payload);
};
