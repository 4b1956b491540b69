#pragma once

#include "engine/2d/Layer.h"

namespace engine {
class Event;
class Node;
class Touch;
} // namespace engine

// The offer over the hero choice that opens a pair of locked heroes for a small favour:
// sharing the game (heroes 2 and 6), rating it (3 and 7) or following the maker (4 and 8).
// It covers the screen and swallows every touch until a button closes it.
class ShowPopLayer : public engine::Layer
{
public:
    static ShowPopLayer* create();
    bool init() override;

    // Creates the popup over `parent` (at the top of its children) for the touched hero
    // (1 to 8) and shows it; null when the hero has no offer.
    static ShowPopLayer* open(engine::Node* parent, int heroNumber);

    // The favour of a hero number: 2 share, 3 rate, 4 follow; -1 for a hero without one.
    static int popTypeForHero(int heroNumber);

    // Builds the content for the touched hero (1 to 8). A hero without an offer (1, 5, or
    // any other number) closes the popup instead.
    void showPop(int heroNumber);
    void menuCallback(engine::Ref* sender);

    bool onTouchBegan(engine::Touch*, engine::Event*) { return true; }
    void onTouchEnded(engine::Touch*, engine::Event*) {}

    enum Tag
    {
        DECLINE = 0,
        ACCEPT = 1,
    };
    enum PopType
    {
        SHARE = 2,
        RATE = 3,
        FOLLOW = 4,
    };
    static constexpr int kZOrder = 99999;

    int popType = -1;

private:
    void accept();
    void decline();
    void share();
    void shareStep(engine::Node* overlay);
};
