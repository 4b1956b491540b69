#pragma once

#include "engine/2d/Layer.h"
#include "engine/base/Geometry.h"
#include "engine/widgets/TableView.h"
#include "game/achievements/AchievementMgr.h"

namespace engine {
class Label;
class Sprite;
} // namespace engine

class AchievementDetail;

// The full-screen list of achievements, in the order of their list, each row with its badge,
// name and what to do (or that it is earned). Touching a row slides in its detail panel; BACK
// slides the panel out, or closes the board when no panel was slid in by a touch. Swallows
// every touch, so nothing under it sees them.
class AchievementBoard : public engine::Layer,
                         public engine::extension::TableViewDelegate,
                         public engine::extension::TableViewDataSource
{
public:
    static AchievementBoard* create();
    // Makes the achievements' announcements open the board: a grant shows its detail, a request
    // shows the list, each over the running scene. Called once at start-up.
    static void openOnAnnouncements();
    // A new board over the running scene, above its result layer; with `granted`, showing that
    // newly granted achievement's detail.
    static void showOverRunningScene(const AchievementMgr::AchmtInfo* granted = nullptr);
    // A sprite of the plain white image, stretched to the size.
    static engine::Sprite* createWhiteRect(const engine::Size& size);

    bool init() override;

    bool onTouchBegan(engine::Touch* touch, engine::Event* event) override;
    void onTouchMoved(engine::Touch* touch, engine::Event* event) override;
    void onTouchEnded(engine::Touch* touch, engine::Event* event) override;
    void onKeyReleased(engine::EventKeyboard::KeyCode keyCode, engine::Event* event) override;

    void scrollViewDidScroll(engine::extension::ScrollView* view) override;
    void scrollViewDidZoom(engine::extension::ScrollView* view) override;
    void tableCellTouched(engine::extension::TableView* table, engine::extension::TableViewCell* cell) override;
    void tableCellHighlight(engine::extension::TableView* table, engine::extension::TableViewCell* cell) override;
    void tableCellUnhighlight(engine::extension::TableView* table, engine::extension::TableViewCell* cell) override;
    void tableCellWillRecycle(engine::extension::TableView* table, engine::extension::TableViewCell* cell) override;
    engine::Size tableCellSizeForIndex(engine::extension::TableView* table, ssize_t idx) override;
    engine::extension::TableViewCell* tableCellAtIndex(engine::extension::TableView* table, ssize_t idx) override;
    ssize_t numberOfCellsInTableView(engine::extension::TableView* table) override;

    // Puts a new detail panel in; `animated` (a row was touched) makes BACK slide it out again.
    void showDetail(const AchievementMgr::AchmtInfo& info, bool animated);
    void setTitle(const char* title);
    // The BACK button and a key release.
    void onBack(engine::Ref* sender);

    // The tag of a row's background, which the highlight tints.
    static constexpr int kRowBackgroundTag = 101;

    // The scales of the rows' names and second lines, the same on every row.
    struct TextScales
    {
        float name = 1.0f;
        float description = 1.0f;
    };
    TextScales textScales(float textWidth);

    bool isDetailShown = false;
    engine::Size visibleSize;
    engine::Label* titleLabel = nullptr;
    engine::extension::TableView* tableView = nullptr;
    AchievementDetail* detail = nullptr;

private:
    TextScales boardTextScales;
    float textScalesWidth = 0;
    bool textScalesFound = false;
};
