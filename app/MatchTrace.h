#pragma once

#include <set>
#include <string>

#include "engine/base/Ref.h"

namespace engine {
class Node;
}

// For tests: writes what a watcher of two devices needs to compare them, as log lines starting
// "trace: ", read off the running game once a frame:
//   trace: scene CLASS                         the running scene's first layer changed
//   trace: round N mode M difficulty D lines L host H
//   trace: block line K size W x H             a block appeared on a line of the play field
//   trace: result N won W                      the round's result layer is up (W: this player won)
//   trace: chat received "TEXT"                the opponent's chat text arrived
//   trace: match ended                         the match ended (the peer left or disconnected)
class MatchTrace : public engine::Ref
{
public:
    MatchTrace();
    ~MatchTrace() override;

    void onFrame();

private:
    void onMatchMessage(engine::Ref* payload);
    void forgetBlocks();

    std::string _sceneClass;
    engine::Node* _playScene = nullptr; // retained while it is the running play field
    std::set<engine::Node*> _blocks;     // retained while on a line
    int _round = 0;
    bool _resultSeen = false;
    bool _stopSeen = false; // the round's stop (a hit, or stopped by the match) was traced
};
