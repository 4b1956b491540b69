#pragma once

namespace engine {
class Node;
}

// What the play scenes put over themselves when a round ends or starts.
namespace RoundEnd {

// The single-player result, at z order 2 with tag 998.
void showResult(engine::Node* playScene, double seconds);
// The online match result, at z order 2 with tag 998.
void showMatchResult(engine::Node* playScene, double seconds);
// The online round that ended on a broken connection: no result, the way back only.
void showNoResult(engine::Node* playScene);
// The 3-2-1 countdown that opens an online round, at z order 999 with tag 997.
void showCountdown(engine::Node* playScene);
// Takes the countdown away when the round ends under it (the peer left): it must neither stay
// over the result nor start the round.
void stopCountdown(engine::Node* playScene);

} // namespace RoundEnd
