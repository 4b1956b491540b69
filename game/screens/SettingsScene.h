#pragma once

#include <string>
#include <vector>

#include "engine/2d/Layer.h"

namespace engine {
class Event;
class Scene;
class Touch;
} // namespace engine

// The settings screen: two action rows (rate the game, more games) and two switches (reverse
// run, sound) between separator lines, and BACK. A switch is stored as soon as it flips.
class SettingsScene : public engine::Layer
{
public:
    static engine::Scene* createScene();
    static SettingsScene* create();
    bool init() override;

    // The row's title text; empty for a row outside the table.
    std::string rowTitle(int row) const;
    // The row's ON/OFF text; with `toggle`, flips and stores the setting first.
    std::string rowStatus(int row, bool toggle);

    bool onTouchBegan(engine::Touch*, engine::Event*) { return true; }
    void onTouchEnded(engine::Touch* touch, engine::Event* event);
    void backCallback(engine::Ref* sender);

    // Row ids; also what each row of `rowIds` means.
    enum RowId
    {
        SOUND = 0,
        REVERSE_RUN = 4,
        RATE = 5,
        MORE_GAMES = 6,
    };

    int rowCount = 4;
    // From the bottom row up.
    std::vector<int> rowIds{MORE_GAMES, RATE, REVERSE_RUN, SOUND};
    // The first rows are actions, the rest switches.
    int actionRowCount = 2;
    engine::Size visibleSize;
    float rowsBottom = 0;
    float rowsTop = 0;

private:
    void buildTitle();
    void buildRows();
    void buildBack();
    float rowHeight() const { return (rowsTop - rowsBottom) / rowCount; }
};
