#pragma once

#include <set>
#include <sys/types.h>
#include <vector>

#include "engine/base/Vector.h"
#include "engine/widgets/ScrollView.h"
#include "engine/widgets/TableViewCell.h"

namespace engine::extension {

class TableView;

// Supplies a table's rows: their count, their sizes and a cell for each index on demand.
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual Size tableCellSizeForIndex(TableView* table, ssize_t idx);
    virtual Size cellSizeForTable(TableView* table);
    // A cell for the index: a recycled one from `TableView::dequeueCell`, or a new one.
    virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
    virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

// Hears a table's scrolling, touches on its cells and cells leaving it.
class TableViewDelegate : public ScrollViewDelegate
{
public:
    virtual void tableCellTouched(TableView* table, TableViewCell* cell) {}
    virtual void tableCellHighlight(TableView* table, TableViewCell* cell) {}
    virtual void tableCellUnhighlight(TableView* table, TableViewCell* cell) {}
    virtual void tableCellWillRecycle(TableView* table, TableViewCell* cell) {}
};

// A scroll view of rows: only the cells inside the window exist, as children of the
// container; cells that scroll out are kept for reuse through `dequeueCell`.
class TableView : public ScrollView, public ScrollViewDelegate
{
public:
    enum class VerticalFillOrder
    {
        TOP_DOWN = 0,
        BOTTOM_UP = 1,
    };

    // Spare cells kept for reuse beyond those in use; more are released.
    static constexpr size_t kMaxFreeCells = 2;

    static TableView* create(TableViewDataSource* dataSource, const Size& size);
    static TableView* create(TableViewDataSource* dataSource, const Size& size, Node* container);

    ~TableView() override;

    bool initWithViewSize(const Size& size, Node* container = nullptr) override;

    TableViewDataSource* getDataSource() const { return _dataSource; }
    void setDataSource(TableViewDataSource* source) { _dataSource = source; }
    // The table stays its own scroll delegate; this one hears what the table passes on.
    TableViewDelegate* getDelegate() const { return _tableViewDelegate; }
    void setDelegate(TableViewDelegate* delegate) { _tableViewDelegate = delegate; }
    void setVerticalFillOrder(VerticalFillOrder order) { _vordering = order; }
    VerticalFillOrder getVerticalFillOrder() const { return _vordering; }

    // Recycles every cell, lays the rows out again and fills the window.
    void reloadData();
    // Asks the data source for the cell at the index again.
    void updateCellAtIndex(ssize_t idx);
    // A recycled cell for the data source to fill, or null when none is spare.
    TableViewCell* dequeueCell();
    // The cell in use at the index, or null.
    TableViewCell* cellAtIndex(ssize_t idx);

    // The row at a point of the container (-1 past the last row) and a row's origin there.
    ssize_t indexFromOffset(Point offset);
    Point offsetFromIndex(ssize_t idx);

    size_t getUsedCellCount() const { return _cellsUsed.size(); }
    size_t getFreeCellCount() const { return _cellsFreed.size(); }
    const Vector<TableViewCell*>& getUsedCells() const { return _cellsUsed; }

    // ---- ScrollViewDelegate ----
    void scrollViewDidScroll(ScrollView* view) override;
    void scrollViewDidZoom(ScrollView* view) override {}

    // ---- touches ----
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

protected:
    TableView() = default;

    ssize_t countCells() const;
    ssize_t searchIndex(const Point& offset) const;
    Point startOfIndex(ssize_t idx) const;
    void moveCellOutOfSight(TableViewCell* cell);
    void setIndexForCell(ssize_t idx, TableViewCell* cell);
    void addCellIfNecessary(TableViewCell* cell);
    void updateCellPositions();
    void updateContentSize();
    void trimFreedCells();
    void forgetTouchedCell();
    void forgetTouches() override;

    TableViewCell* _touchedCell = nullptr; // not retained
    VerticalFillOrder _vordering = VerticalFillOrder::BOTTOM_UP;
    std::set<ssize_t> _indices;
    std::vector<float> _cellsPositions;
    Vector<TableViewCell*> _cellsUsed;
    Vector<TableViewCell*> _cellsFreed;
    TableViewDataSource* _dataSource = nullptr;       // not retained
    TableViewDelegate* _tableViewDelegate = nullptr;  // not retained
    Direction _oldDirection = Direction::NONE;
    bool _isUsedCellsDirty = false;
    // Counts reloads: a pass over the cells stops when its delegate reloaded the table meanwhile.
    unsigned _reloads = 0;
};

} // namespace engine::extension
