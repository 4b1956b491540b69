#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/director/Director.h"
#include "engine/platform/Device.h"
#include "engine/widgets/TableView.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

using namespace engine;
using engine::extension::ScrollView;
using engine::extension::TableView;
using engine::extension::TableViewCell;
using engine::extension::TableViewDataSource;
using engine::extension::TableViewDelegate;
using widget_test::Finger;

namespace {

constexpr int kStage = 400;

// A cell that counts how many of its kind are alive.
class CountedCell : public TableViewCell
{
public:
    static int alive;
    static CountedCell* create()
    {
        auto* cell = new CountedCell();
        cell->autorelease();
        return cell;
    }
    ~CountedCell() override { --alive; }

private:
    CountedCell() { ++alive; }
};
int CountedCell::alive = 0;

// Rows of a fixed height; reuses spare cells unless told not to.
class Rows : public TableViewDataSource
{
public:
    Rows(ssize_t count, float height, bool reuse = true) : count(count), height(height), reuse(reuse) {}

    Size cellSizeForTable(TableView* table) override { return Size(table->getViewSize().width, height); }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        ++asked;
        if (idx == nullAt)
            return nullptr;
        if (reuse) {
            if (TableViewCell* cell = table->dequeueCell()) {
                ++reused;
                return cell;
            }
        }
        ++made;
        return CountedCell::create();
    }
    ssize_t numberOfCellsInTableView(TableView* table) override { return count; }

    ssize_t count;
    float height;
    bool reuse;
    ssize_t nullAt = -2;
    int asked = 0;
    int made = 0;
    int reused = 0;
};

// Rows of growing heights 10, 20, 30, ... to tell cells apart by their offsets.
class GrowingRows : public Rows
{
public:
    GrowingRows() : Rows(4, 0) {}
    Size tableCellSizeForIndex(TableView* table, ssize_t idx) override
    {
        const float size = 10.0f * static_cast<float>(idx + 1);
        return Size(size, size);
    }
};

// What the table told its delegate, in order.
class Calls : public TableViewDelegate
{
public:
    void tableCellTouched(TableView*, TableViewCell* cell) override { add("touched", cell); }
    void tableCellHighlight(TableView*, TableViewCell* cell) override { add("highlight", cell); }
    void tableCellUnhighlight(TableView*, TableViewCell* cell) override { add("unhighlight", cell); }
    void tableCellWillRecycle(TableView*, TableViewCell* cell) override { ++recycled; }

    void add(const std::string& what, TableViewCell* cell) { log.push_back(what + " " + std::to_string(cell->getIdx())); }

    std::vector<std::string> log;
    int recycled = 0;
};

std::vector<ssize_t> usedIndices(TableView* table)
{
    std::vector<ssize_t> indices;
    for (TableViewCell* cell : table->getUsedCells())
        indices.push_back(cell->getIdx());
    std::sort(indices.begin(), indices.end());
    return indices;
}

std::vector<ssize_t> range(ssize_t from, ssize_t to)
{
    std::vector<ssize_t> out;
    for (ssize_t i = from; i <= to; ++i)
        out.push_back(i);
    return out;
}

// Takes the table off the stage when it hears one kind of call, so that the table's own
// code runs on while the scene's reference, its only one, is gone.
class RemovingDelegate : public Calls
{
public:
    void tableCellTouched(TableView* table, TableViewCell* cell) override
    {
        Calls::tableCellTouched(table, cell);
        removeOn("touched", table);
    }
    void tableCellHighlight(TableView* table, TableViewCell* cell) override
    {
        Calls::tableCellHighlight(table, cell);
        removeOn("highlight", table);
    }
    void tableCellUnhighlight(TableView* table, TableViewCell* cell) override
    {
        Calls::tableCellUnhighlight(table, cell);
        removeOn("unhighlight", table);
    }
    void scrollViewDidScroll(ScrollView* view) override { removeOn("scroll", static_cast<TableView*>(view)); }

    void removeOn(const std::string& what, TableView* table)
    {
        if (what != when || removed)
            return;
        removed = true;
        table->removeFromParent();
    }

    std::string when;
    bool removed = false;
};

// Empties the rows and reloads the table when it hears one kind of call (once), so that the
// table's own code runs on with cells the reload has let go.
class ReloadingDelegate : public Calls
{
public:
    explicit ReloadingDelegate(Rows& rows) : rows(rows) {}

    void tableCellUnhighlight(TableView* table, TableViewCell* cell) override
    {
        Calls::tableCellUnhighlight(table, cell);
        reloadOn("unhighlight", table);
    }
    void tableCellWillRecycle(TableView* table, TableViewCell* cell) override
    {
        Calls::tableCellWillRecycle(table, cell);
        reloadOn("recycle", table);
    }

    void reloadOn(const std::string& what, TableView* table)
    {
        if (what != when || reloaded)
            return;
        reloaded = true;
        rows.count = rowsAfter;
        table->reloadData();
    }

    Rows& rows;
    std::string when;
    ssize_t rowsAfter = 0;
    bool reloaded = false;
};

class TableViewTest : public sprite_test::Stage
{
protected:
    TableViewTest() : Stage(kStage, kStage) {}

    void SetUp() override
    {
        CountedCell::alive = 0;
        Stage::SetUp();
    }

    // A table in a 100 x 300 window at (50, 50).
    TableView* makeTable(TableViewDataSource* source, TableView::VerticalFillOrder order)
    {
        TableView* table = TableView::create(source, Size(100, 300));
        table->setPosition(Point(50, 50));
        table->setVerticalFillOrder(order);
        table->setDelegate(&calls);
        table->reloadData();
        scene->addChild(table);
        return table;
    }

    Calls calls;
};

// The scene holds a table's only reference: a delegate that removes it frees it unless the
// table keeps itself alive through its own calls (AddressSanitizer reports the use).
TEST_F(TableViewTest, ATableItsDelegateRemovesIsNotUsedAfterItIsFreed)
{
    const float pass = ScrollView::kMoveInch * static_cast<float>(Device::getDPI()) + 1;
    for (const char* when : {"touched", "highlight", "unhighlight", "scroll"}) {
        SCOPED_TRACE(when);
        CountedCell::alive = 0;
        Rows rows(10, 50, false);
        RemovingDelegate remover;
        TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
        table->setDelegate(&remover);
        step(); // the pool lets go: the scene holds the only reference
        remover.when = when;
        Finger f(glview, kStage);
        f.down(100, 320);
        if (std::string(when) == "touched") {
            f.up(100, 320);
        } else {
            // A drag: the scroll reaches the delegate, and the cell is let go.
            f.move(100, 320 - pass);
            f.move(100, 320 - pass - 20);
            f.up(100, 320 - pass - 20);
        }
        EXPECT_TRUE(remover.removed);
        EXPECT_EQ(scene->getChildrenCount(), 0u);
        step(3); // nothing of the table is left to run
        EXPECT_EQ(CountedCell::alive, 0) << "the table and its cells are gone";
    }
}

// A table whose parent is hidden is not seen, so it takes no taps and no drags; a finger held
// on it when the parent is hidden reports nothing on release, and the next tap after the
// parent is shown again is reported.
TEST_F(TableViewTest, ATableUnderAHiddenParentTakesNoTouches)
{
    Rows rows(10, 50);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    Node* holder = Node::create();
    scene->addChild(holder);
    table->retain();
    table->removeFromParent();
    holder->addChild(table);
    table->release();
    const float pass = ScrollView::kMoveInch * static_cast<float>(Device::getDPI()) + 1;
    const float start = table->getContentOffset().y;

    holder->setVisible(false);
    Finger f(glview, kStage, 1);
    f.tap(100, 320);
    f.down(100, 280);
    f.move(100, 280 + pass);
    f.move(100, 280 + pass + 30);
    f.up(100, 280 + pass + 30);
    step(3);
    EXPECT_TRUE(calls.log.empty());
    EXPECT_FLOAT_EQ(table->getContentOffset().y, start);
    EXPECT_EQ(table->getTouchCount(), 0u);

    // Hidden while a finger is on a cell.
    holder->setVisible(true);
    Finger g(glview, kStage, 2);
    g.down(100, 320);
    holder->setVisible(false);
    g.up(100, 320);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0", "unhighlight 0"}));
    EXPECT_EQ(table->getTouchCount(), 0u);

    holder->setVisible(true);
    calls.log.clear();
    Finger h(glview, kStage, 3);
    h.tap(100, 280);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 1", "unhighlight 1", "touched 1"}));
}

TEST_F(TableViewTest, TheFirstCellsDependOnTheFillOrder)
{
    struct Case
    {
        TableView::VerticalFillOrder order;
        std::vector<ssize_t> shown;
        ssize_t topCell;
        float topCellY;
        ssize_t bottomCell;
        float bottomCellY;
    };
    const Case cases[] = {
        // Cell 0 at the top of the window: y 450 of the 500-high content, shown at 300 - 50.
        {TableView::VerticalFillOrder::TOP_DOWN, range(0, 5), 0, 450, 5, 200},
        // Cell 9 at the top of the content, cell 0 at its bottom.
        {TableView::VerticalFillOrder::BOTTOM_UP, range(4, 9), 9, 450, 4, 200},
    };
    for (const Case& c : cases) {
        Rows rows(10, 50);
        TableView* table = makeTable(&rows, c.order);
        EXPECT_EQ(usedIndices(table), c.shown);
        // The top of the content is in view.
        EXPECT_FLOAT_EQ(table->getContentOffset().y, -200);
        ASSERT_NE(table->cellAtIndex(c.topCell), nullptr);
        EXPECT_FLOAT_EQ(table->cellAtIndex(c.topCell)->getPositionY(), c.topCellY);
        EXPECT_FLOAT_EQ(table->cellAtIndex(c.bottomCell)->getPositionY(), c.bottomCellY);
        EXPECT_EQ(table->cellAtIndex(c.topCell)->getParent(), table->getContainer());
        table->removeFromParent();
    }
}

TEST_F(TableViewTest, IndexAndOffsetConversionsForBothFillOrders)
{
    struct Case
    {
        TableView::VerticalFillOrder order;
        float y;
        ssize_t index;
    };
    // Ten rows of 50 in a 500-high content; boundaries belong to the row the search meets first.
    const Case cases[] = {
        {TableView::VerticalFillOrder::BOTTOM_UP, 0, 0},     {TableView::VerticalFillOrder::BOTTOM_UP, 25, 0},
        {TableView::VerticalFillOrder::BOTTOM_UP, 75, 1},    {TableView::VerticalFillOrder::BOTTOM_UP, 250, 4},
        {TableView::VerticalFillOrder::BOTTOM_UP, 499, 9},   {TableView::VerticalFillOrder::BOTTOM_UP, 501, -1},
        {TableView::VerticalFillOrder::BOTTOM_UP, -10, 0},   {TableView::VerticalFillOrder::TOP_DOWN, 499, 0},
        {TableView::VerticalFillOrder::TOP_DOWN, 475, 0},    {TableView::VerticalFillOrder::TOP_DOWN, 25, 9},
        {TableView::VerticalFillOrder::TOP_DOWN, 420, 1},    {TableView::VerticalFillOrder::TOP_DOWN, -1, -1},
        {TableView::VerticalFillOrder::TOP_DOWN, 510, 0},
    };
    for (const Case& c : cases) {
        Rows rows(10, 50);
        TableView* table = makeTable(&rows, c.order);
        EXPECT_EQ(table->indexFromOffset(Point(0, c.y)), c.index) << "y " << c.y;
        table->removeFromParent();
    }

    Rows rows(10, 50);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::BOTTOM_UP);
    EXPECT_FLOAT_EQ(table->offsetFromIndex(3).y, 150);
    table->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_FLOAT_EQ(table->offsetFromIndex(3).y, 500 - 150 - 50);
    EXPECT_FLOAT_EQ(table->offsetFromIndex(0).y, 450);
    // Out of range indices have no offset.
    EXPECT_FLOAT_EQ(table->offsetFromIndex(10).y, 0);
    EXPECT_FLOAT_EQ(table->offsetFromIndex(-1).y, 0);
}

TEST_F(TableViewTest, RowsOfDifferentSizesAndAHorizontalTable)
{
    GrowingRows rows;
    TableView* table = TableView::create(&rows, Size(50, 50));
    table->setDirection(ScrollView::Direction::HORIZONTAL);
    table->reloadData();
    scene->addChild(table);
    // Widths 10, 20, 30, 40: starts at 0, 10, 30, 60, a content 100 wide.
    EXPECT_FLOAT_EQ(table->getContentSize().width, 100);
    EXPECT_FLOAT_EQ(table->getContentSize().height, 50);
    EXPECT_FLOAT_EQ(table->getContentOffset().x, 0); // the left end in view
    EXPECT_FLOAT_EQ(table->offsetFromIndex(2).x, 30);
    EXPECT_FLOAT_EQ(table->offsetFromIndex(2).y, 0);
    EXPECT_EQ(table->indexFromOffset(Point(35, 0)), 2);
    EXPECT_EQ(table->indexFromOffset(Point(65, 0)), 3);
    EXPECT_EQ(table->indexFromOffset(Point(101, 0)), -1);
    // A 50-wide window from the left end holds cells 0 to 2 (and 3 starts at 60).
    EXPECT_EQ(usedIndices(table), range(0, 2));
    table->setContentOffset(Point(-50, 0));
    EXPECT_EQ(usedIndices(table), range(2, 3));
}

TEST_F(TableViewTest, AThousandRowsScrolledBothWaysKeepLiveCellsBounded)
{
    // Rows that reuse cells through dequeueCell, and rows that always make new ones.
    for (bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "reusing" : "always new");
        CountedCell::alive = 0;
        Rows rows(1000, 50, reuse);
        TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
        // A 300-high window touches six rows, seven when they straddle its edges, and eight
        // when both edges fall on row boundaries (each boundary row counts as shown).
        const size_t window = 8;
        const float bottom = 300 - 50000;
        size_t mostUsed = 0;
        auto check = [&] {
            PoolManager::getInstance()->getCurrentPool()->clear();
            mostUsed = std::max(mostUsed, table->getUsedCellCount());
            // Live cells: those in use plus at most two spares.
            ASSERT_LE(static_cast<size_t>(CountedCell::alive), table->getUsedCellCount() + 2);
            ASSERT_LE(table->getFreeCellCount(), TableView::kMaxFreeCells);
        };
        // Top to bottom: offsets rise from -49700 to 0 (the TOP_DOWN content's top is at the
        // bottom offset).
        for (float y = table->getContentOffset().y; y < 0; y += 37) {
            table->setContentOffset(Point(0, y));
            check();
        }
        table->setContentOffset(Point(0, 0));
        EXPECT_EQ(usedIndices(table), range(994, 999));
        for (float y = 0; y > bottom; y -= 41) {
            table->setContentOffset(Point(0, y));
            check();
        }
        table->setContentOffset(Point(0, bottom));
        EXPECT_EQ(usedIndices(table), range(0, 6)); // row 6 starts on the window's lower edge
        EXPECT_GE(mostUsed, 6u);
        EXPECT_LE(mostUsed, window);
        if (reuse) {
            // Cells came back through dequeueCell: no more were made than one window and spares.
            EXPECT_LE(static_cast<size_t>(rows.made), window + 2);
            EXPECT_GT(rows.reused, 1900);
        } else {
            EXPECT_GT(rows.made, 1900);
        }
        table->removeFromParent();
        PoolManager::getInstance()->getCurrentPool()->clear();
        EXPECT_EQ(CountedCell::alive, 0);
    }
}

TEST_F(TableViewTest, ADataSourceThatGivesNoCellLeavesAGap)
{
    Rows rows(10, 50);
    rows.nullAt = 2;
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    EXPECT_EQ(usedIndices(table), (std::vector<ssize_t>{0, 1, 3, 4, 5}));
    EXPECT_EQ(table->cellAtIndex(2), nullptr);
    // Scrolling on asks again and does not trip over the gap.
    table->setContentOffset(Point(0, -150));
    EXPECT_EQ(table->cellAtIndex(2), nullptr);
    EXPECT_NE(table->cellAtIndex(6), nullptr);
}

TEST_F(TableViewTest, ReloadingWithFewerRowsRecyclesEveryCellAndShowsTheTop)
{
    Rows rows(10, 50);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    table->setContentOffset(Point(0, 0));
    calls.recycled = 0;
    const size_t used = table->getUsedCellCount();
    rows.count = 3;
    table->reloadData();
    EXPECT_GE(calls.recycled, static_cast<int>(used));
    EXPECT_EQ(usedIndices(table), range(0, 2));
    EXPECT_FLOAT_EQ(table->getContentSize().height, 150);
    EXPECT_FLOAT_EQ(table->getContentOffset().y, 300 - 150);
    // Every cell in the container is one in use.
    EXPECT_EQ(table->getContainer()->getChildrenCount(), 3u);

    // An empty table has no cells and no size.
    rows.count = 0;
    table->reloadData();
    EXPECT_EQ(table->getUsedCellCount(), 0u);
    EXPECT_FLOAT_EQ(table->getContentSize().height, 0);
    EXPECT_EQ(table->getContainer()->getChildrenCount(), 0u);
}

TEST_F(TableViewTest, UpdatingACellAsksTheDataSourceAgainAndIgnoresBadIndices)
{
    Rows rows(10, 50);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    const int asked = rows.asked;
    table->updateCellAtIndex(3);
    EXPECT_EQ(rows.asked, asked + 1);
    ASSERT_NE(table->cellAtIndex(3), nullptr);
    EXPECT_FLOAT_EQ(table->cellAtIndex(3)->getPositionY(), 300);
    EXPECT_EQ(usedIndices(table), range(0, 5));
    for (ssize_t bad : {-1, 10, 1000}) {
        table->updateCellAtIndex(bad);
        EXPECT_EQ(rows.asked, asked + 1);
    }
}

TEST_F(TableViewTest, ATapReportsTheCellAndADragOnlyUnhighlightsIt)
{
    Rows rows(10, 50);
    makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    Finger f(glview, kStage);
    // The window spans y 50 to 350; cell 0 is its top row, cell 1 the next.
    f.down(100, 320);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0"}));
    f.up(100, 320);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0", "unhighlight 0", "touched 0"}));

    calls.log.clear();
    f.down(100, 280);
    const float pass = ScrollView::kMoveInch * static_cast<float>(Device::getDPI()) + 1;
    f.move(100, 280 + pass);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 1", "unhighlight 1"}));
    f.move(100, 280 + pass + 10);
    f.up(100, 280 + pass + 10);
    EXPECT_EQ(calls.log.size(), 2u);
}

TEST_F(TableViewTest, AFingerTheTableRefusesPicksNoCell)
{
    Rows rows(10, 50);
    makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    Finger first(glview, kStage, 1);
    Finger second(glview, kStage, 2);
    first.down(100, 320); // on row 0
    second.down(300, 120); // right of the window, level with row 4
    second.up(300, 120);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0"}));
    first.up(100, 320);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0", "unhighlight 0", "touched 0"}));
}

TEST_F(TableViewTest, ATableTakenOffTheStageMidTouchLetsItsCellGo)
{
    Rows rows(10, 50);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    Finger first(glview, kStage, 1);
    first.down(100, 320);
    table->retain();
    table->removeFromParentAndCleanup(false);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0", "unhighlight 0"}));
    first.up(100, 320);
    step(); // the lifted finger's touch is gone
    scene->addChild(table);
    table->release();

    calls.log.clear();
    Finger second(glview, kStage, 2);
    second.tap(100, 280);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 1", "unhighlight 1", "touched 1"}));
}

TEST_F(TableViewTest, ATableHiddenMidTouchLetsItsCellGoAndReportsTheNextTap)
{
    Rows rows(10, 50);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    Finger first(glview, kStage, 1);
    first.down(100, 320);
    table->setVisible(false);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 0", "unhighlight 0"}));
    first.up(100, 320);
    step();
    table->setVisible(true);

    calls.log.clear();
    Finger second(glview, kStage, 2);
    second.tap(100, 280);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"highlight 1", "unhighlight 1", "touched 1"}));
}

TEST_F(TableViewTest, ACellRecycledWhileTouchedIsForgottenFirst)
{
    Rows rows(10, 50, false);
    TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
    Finger f(glview, kStage);
    f.down(100, 320);
    ASSERT_EQ(calls.log, (std::vector<std::string>{"highlight 0"}));
    // The program jumps to the other end while the finger is down: cell 0 goes away.
    table->setContentOffset(Point(0, 0));
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(calls.log.back(), "unhighlight 0");
    const size_t seen = calls.log.size();
    f.up(100, 320);
    EXPECT_EQ(calls.log.size(), seen); // no touch report for a cell that is gone
}

// The table holds its cells' only references: a delegate that reloads while it hears of a cell
// lets that cell go, and the table must not hand it on or go on with it after it is freed
// (AddressSanitizer reports the use). A cell recycled by the reload is not reported touched.
TEST_F(TableViewTest, ACellADelegateReloadsAwayIsNotUsedAfterItIsFreed)
{
    struct Case
    {
        const char* when;
        ssize_t rowsAfter;
    };
    for (const Case& c : {Case{"unhighlight", 0}, Case{"recycle", 0}, Case{"recycle", 3}}) {
        SCOPED_TRACE(std::string(c.when) + " to " + std::to_string(c.rowsAfter) + " rows");
        CountedCell::alive = 0;
        Rows rows(10, 50, false);
        ReloadingDelegate reloader(rows);
        TableView* table = makeTable(&rows, TableView::VerticalFillOrder::TOP_DOWN);
        table->setDelegate(&reloader);
        step(); // the pool lets go: the table holds its cells' only references
        reloader.when = c.when;
        reloader.rowsAfter = c.rowsAfter;
        if (std::string(c.when) == "unhighlight") {
            Finger f(glview, kStage);
            f.tap(100, 320);
            EXPECT_EQ(reloader.log, (std::vector<std::string>{"highlight 0", "unhighlight 0"}));
        } else {
            table->setContentOffset(Point(0, 0)); // to the other end: the first rows go
        }
        EXPECT_TRUE(reloader.reloaded);
        step();
        EXPECT_EQ(usedIndices(table), range(0, std::min<ssize_t>(c.rowsAfter, 6) - 1));
        EXPECT_EQ(table->getContainer()->getChildrenCount(), table->getUsedCellCount());
        EXPECT_LE(static_cast<size_t>(CountedCell::alive), table->getUsedCellCount() + TableView::kMaxFreeCells);
        table->removeFromParent();
        step();
        EXPECT_EQ(CountedCell::alive, 0);
    }
}

} // namespace
