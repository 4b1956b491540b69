/*
 * Shows a list of cells inside a scroll view, creating only the cells in view. The table is its
 * own scroll delegate: each offset change runs scrollViewDidScroll, which finds the first and last
 * visible index by binary search over _cellsPositions, the running starts of the cells, recycles
 * used cells outside that range into the _cellsFreed pool and asks the data source for the missing
 * ones, which it may take back through dequeueCell. _cellsUsed and the _indices set are kept
 * together, and _cellsUsed is sorted by index lazily when _isUsedCellsDirty. reloadData recycles
 * every cell and rebuilds positions and content size, which is how a change in the data is picked
 * up. A single touch highlights the cell under it, and a release inside the table without a drag
 * reports it as touched.
 */
#include "engine/widgets/TableView.h"

#include <algorithm>
#include <new>

#include "engine/2d/events/Touch.h"
#include "engine/base/Log.h"
#include "engine/base/ScopedRetain.h"

namespace engine::extension {

Size TableViewDataSource::tableCellSizeForIndex(TableView* table, ssize_t idx)
{
    (void)idx;
    return cellSizeForTable(table);
}

Size TableViewDataSource::cellSizeForTable(TableView* table)
{
    (void)table;
    return Size::ZERO;
}

TableView* TableView::create(TableViewDataSource* dataSource, const Size& size)
{
    return create(dataSource, size, nullptr);
}

TableView* TableView::create(TableViewDataSource* dataSource, const Size& size, Node* container)
{
    auto* table = new (std::nothrow) TableView();
    // A failed init deletes the table directly; autorelease follows only success.
    if (!table || !table->initWithViewSize(size, container)) {
        delete table;
        return nullptr;
    }
    table->autorelease();
    // The data source comes after init, which so ran with no cells; positions must be built before
    // updateContentSize reads their total.
    table->setDataSource(dataSource);
    table->updateCellPositions();
    table->updateContentSize();
    return table;
}

TableView::~TableView() = default;

bool TableView::initWithViewSize(const Size& size, Node* container)
{
    if (!ScrollView::initWithViewSize(size, container))
        return false;
    _indices.clear();
    _vordering = VerticalFillOrder::BOTTOM_UP;
    setDirection(Direction::VERTICAL);
    // Scrolls reach this table's scrollViewDidScroll; the user's delegate is _tableViewDelegate.
    ScrollView::setDelegate(this);
    return true;
}

ssize_t TableView::countCells() const
{
    // No data source counts as no cells, and a negative count as zero.
    return _dataSource ? std::max<ssize_t>(_dataSource->numberOfCellsInTableView(const_cast<TableView*>(this)), 0)
                       : 0;
}

// ---- layout ----

void TableView::updateCellPositions()
{
    const ssize_t count = countCells();
    // count + 1 entries: the start of each cell, then the total length. Example: heights 40, 60
    // and 50 give [0, 40, 100, 150]. A horizontal table sums widths instead.
    _cellsPositions.assign(static_cast<size_t>(count) + 1, 0.0f);
    float current = 0.0f;
    for (ssize_t i = 0; i < count; ++i) {
        _cellsPositions[static_cast<size_t>(i)] = current;
        const Size size = _dataSource->tableCellSizeForIndex(this, i);
        current += _direction == Direction::HORIZONTAL ? size.width : size.height;
    }
    _cellsPositions[static_cast<size_t>(count)] = current;
}

void TableView::updateContentSize()
{
    Size size;
    const ssize_t count = countCells();
    // No cells, or positions not built for this count, leave a zero content size. The cross axis
    // takes the view's size.
    if (count > 0 && static_cast<size_t>(count) < _cellsPositions.size()) {
        const float total = _cellsPositions[static_cast<size_t>(count)];
        if (_direction == Direction::HORIZONTAL)
            size = Size(total, _viewSize.height);
        else
            size = Size(_viewSize.width, total);
    }
    setContentSize(size);

    // Example for the vertical case: a view 200 high over content 600 high gets y -400, which
    // brings the content's top edge to the view's top.
    if (_oldDirection != _direction) {
        // A new direction starts at the head of the content: its left end, or its top.
        if (_direction == Direction::HORIZONTAL)
            setContentOffset(Point(0.0f, 0.0f));
        else
            setContentOffset(Point(0.0f, minContainerOffset().y));
        _oldDirection = _direction;
    }
}

ssize_t TableView::searchIndex(const Point& offset) const
{
    // Cells are the intervals between neighbouring entries; a value on a shared border matches
    // whichever of the two cells the search visits first.
    const ssize_t count = static_cast<ssize_t>(_cellsPositions.size()) - 1;
    const float search = _direction == Direction::HORIZONTAL ? offset.x : offset.y;
    ssize_t low = 0;
    ssize_t high = count - 1;
    while (high >= low) {
        const ssize_t index = low + (high - low) / 2;
        const float cellStart = _cellsPositions[static_cast<size_t>(index)];
        const float cellEnd = _cellsPositions[static_cast<size_t>(index) + 1];
        if (search >= cellStart && search <= cellEnd)
            return index;
        if (search < cellStart)
            high = index - 1;
        else
            low = index + 1;
    }
    // Not found: below the first cell gives 0, past the last gives -1. Example with [0, 40, 100,
    // 150]: 70 gives 1, -5 gives 0 and 200 gives -1.
    return low <= 0 ? 0 : -1;
}

ssize_t TableView::indexFromOffset(Point offset)
{
    const ssize_t maxIdx = countCells() - 1;
    if (maxIdx < 0)
        return -1;
    if (_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y = getContainer()->getContentSize().height - offset.y;
    ssize_t index = searchIndex(offset);
    if (index != -1) {
        index = std::max<ssize_t>(0, index);
        // Positions may hold more cells than the data source now reports; such indices count as
        // not found.
        if (index > maxIdx)
            index = -1;
    }
    return index;
}

Point TableView::startOfIndex(ssize_t idx) const
{
    // No bounds check: idx must be below the size of _cellsPositions.
    const float start = _cellsPositions[static_cast<size_t>(idx)];
    return _direction == Direction::HORIZONTAL ? Point(start, 0.0f) : Point(0.0f, start);
}

Point TableView::offsetFromIndex(ssize_t idx)
{
    if (idx < 0 || idx >= countCells() || static_cast<size_t>(idx) + 1 >= _cellsPositions.size())
        return Point::ZERO;
    Point offset = startOfIndex(idx);
    if (_vordering == VerticalFillOrder::TOP_DOWN) {
        const Size cellSize = _dataSource->tableCellSizeForIndex(this, idx);
        // Example: content 150 high, a cell starting at 40 and 60 high gets y = 150 - 40 - 60 =
        // 50, spanning 50 to 110 from the bottom.
        offset.y = getContainer()->getContentSize().height - offset.y - cellSize.height;
    }
    return offset;
}

// ---- cells ----

void TableView::reloadData()
{
    // The delegate hears every cell recycled and may remove this table.
    ScopedRetain hold(this);
    // Counted so a scroll pass that began before this reload can tell, and stop.
    ++_reloads;
    // NONE differs from every direction, so updateContentSize puts the offset back at the head of
    // the content.
    _oldDirection = Direction::NONE;
    forgetTouchedCell();

    // A copy: the delegate may change _cellsUsed while this loops.
    const Vector<TableViewCell*> used = _cellsUsed;
    for (TableViewCell* cell : used) {
        if (_tableViewDelegate)
            _tableViewDelegate->tableCellWillRecycle(this, cell);
        // The pool holds the cell before it leaves the container, so the removal does not free it.
        _cellsFreed.pushBack(cell);
        cell->reset();
        if (cell->getParent() == getContainer())
            getContainer()->removeChild(cell, true);
    }
    _indices.clear();
    _cellsUsed.clear();

    updateCellPositions();
    updateContentSize();
    // Fills the view anew; updateContentSize may already have done so through setContentOffset,
    // and cells already present are then skipped.
    if (countCells() > 0)
        scrollViewDidScroll(this);
    trimFreedCells();
}

TableViewCell* TableView::cellAtIndex(ssize_t idx)
{
    // The set rejects missing indices before the linear search.
    if (_indices.find(idx) == _indices.end())
        return nullptr;
    for (TableViewCell* cell : _cellsUsed) {
        if (cell->getIdx() == idx)
            return cell;
    }
    return nullptr;
}

TableViewCell* TableView::dequeueCell()
{
    if (_cellsFreed.empty())
        return nullptr;
    // The caller gets the cell alive until the pool drains, as with a new one.
    TableViewCell* cell = _cellsFreed.at(0);
    // Retained before the erase drops the pool's hold; the front is the cell recycled earliest.
    cell->retain();
    _cellsFreed.erase(static_cast<size_t>(0));
    cell->autorelease();
    return cell;
}

void TableView::updateCellAtIndex(ssize_t idx)
{
    if (idx < 0)
        return;
    const ssize_t count = countCells();
    // Indices outside the data source's count are ignored.
    if (count == 0 || idx > count - 1)
        return;

    ScopedRetain hold(this);
    // The cell now at idx is recycled first, so the data source can dequeue it for the new
    // content.
    if (TableViewCell* old = cellAtIndex(idx))
        moveCellOutOfSight(old);
    TableViewCell* cell = _dataSource->tableCellAtIndex(this, idx);
    if (!cell) {
        // The index stays empty until a later pass asks again.
        log("TableView: the data source gave no cell for index %zd", idx);
        return;
    }
    setIndexForCell(idx, cell);
    addCellIfNecessary(cell);
}

void TableView::moveCellOutOfSight(TableViewCell* cell)
{
    // The delegate hears of the cell and may reload, which recycles and may free it.
    ScopedRetain holdCell(cell);
    // A recycled cell can no longer be tapped, so its highlight goes first.
    if (cell == _touchedCell)
        forgetTouchedCell();
    if (_tableViewDelegate)
        _tableViewDelegate->tableCellWillRecycle(this, cell);
    // A reload meanwhile has recycled it already, with every other cell.
    if (_cellsUsed.getIndex(cell) == -1)
        return;

    // Into the pool before leaving the container, so the removal below does not free it.
    _cellsFreed.pushBack(cell);
    _indices.erase(cell->getIdx());
    _cellsUsed.eraseObject(cell);
    _isUsedCellsDirty = true;
    cell->reset();
    if (cell->getParent() == getContainer())
        getContainer()->removeChild(cell, true);
}

void TableView::setIndexForCell(ssize_t idx, TableViewCell* cell)
{
    // Anchored at the lower-left so the position is the cell's start from offsetFromIndex.
    cell->setAnchorPoint(Point(0.0f, 0.0f));
    cell->setPosition(offsetFromIndex(idx));
    cell->setIdx(idx);
}

void TableView::addCellIfNecessary(TableViewCell* cell)
{
    // A data source that hands back a spare cell without dequeuing it still takes it out.
    _cellsFreed.eraseObject(cell);
    if (cell->getParent() != getContainer())
        getContainer()->addChild(cell);
    _cellsUsed.pushBack(cell);
    _indices.insert(cell->getIdx());
    // The next scroll pass sorts _cellsUsed by index again.
    _isUsedCellsDirty = true;
}

void TableView::trimFreedCells()
{
    // The oldest spares go first; a data source that never dequeues keeps memory flat.
    while (_cellsFreed.size() > kMaxFreeCells)
        _cellsFreed.erase(static_cast<size_t>(0));
}

void TableView::scrollViewDidScroll(ScrollView* view)
{
    (void)view;
    // The delegate hears the scroll first and may remove this table.
    ScopedRetain hold(this);
    const ssize_t count = countCells();
    // A count that differs from the built positions means the data changed without reloadData;
    // nothing is laid out until then.
    if (count == 0 || static_cast<size_t>(count) + 1 != _cellsPositions.size())
        return;

    if (_isUsedCellsDirty) {
        // Sorted so the front holds the lowest index and the back the highest, which the two
        // recycling loops rely on.
        std::sort(_cellsUsed.begin(), _cellsUsed.end(),
                  [](TableViewCell* a, TableViewCell* b) { return a->getIdx() < b->getIdx(); });
        _isUsedCellsDirty = false;
    }

    if (_tableViewDelegate)
        _tableViewDelegate->scrollViewDidScroll(this);

    const ssize_t maxIdx = count - 1;
    const float scaleX = getContainer()->getScaleX();
    const float scaleY = getContainer()->getScaleY();
    // The container point at the view's lower-left corner. For TOP_DOWN, adding the view height
    // gives the top edge, which indexFromOffset turns into a distance from the top.
    Point offset = getContentOffset() * -1.0f;
    if (_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y = offset.y + _viewSize.height / scaleY;
    ssize_t startIdx = indexFromOffset(offset);
    // -1 means past the last cell.
    if (startIdx == -1)
        startIdx = maxIdx;

    // The view's other edge. Example (BOTTOM_UP, cells 50 high, scale 1, view 200 high): a content
    // offset y of -120 gives 120 and 320, so cells 2 to 6 are shown.
    if (_vordering == VerticalFillOrder::TOP_DOWN)
        offset.y -= _viewSize.height / scaleY;
    else
        offset.y += _viewSize.height / scaleY;
    // A vertical table's search reads only y, so this x shift matters only to a horizontal one.
    offset.x += _viewSize.width / scaleX;
    ssize_t endIdx = indexFromOffset(offset);
    if (endIdx == -1)
        endIdx = maxIdx;

    // A delegate that reloads as it hears of a recycled cell has laid the cells out anew.
    const unsigned reloads = _reloads;
    while (!_cellsUsed.empty() && _cellsUsed.front()->getIdx() < startIdx) {
        moveCellOutOfSight(_cellsUsed.front());
        // A reload inside the delegate call has rebuilt every cell; this pass stops.
        if (_reloads != reloads)
            return;
    }
    while (!_cellsUsed.empty()) {
        const ssize_t idx = _cellsUsed.back()->getIdx();
        if (idx > maxIdx || idx <= endIdx)
            break;
        moveCellOutOfSight(_cellsUsed.back());
        if (_reloads != reloads)
            return;
    }

    // Only indices without a cell are asked for, so cells still in view stay as they are.
    for (ssize_t i = startIdx; i <= endIdx; ++i) {
        if (_indices.find(i) != _indices.end())
            continue;
        updateCellAtIndex(i);
    }
    trimFreedCells();
}

// ---- touches ----

void TableView::forgetTouches()
{
    ScrollView::forgetTouches();
    // Dropping the touches also unhighlights the touched cell.
    forgetTouchedCell();
}

void TableView::forgetTouchedCell()
{
    TableViewCell* cell = _touchedCell;
    // Cleared before the delegate hears, so a call back into the table finds no cell to
    // unhighlight twice.
    _touchedCell = nullptr;
    if (cell && _tableViewDelegate)
        _tableViewDelegate->tableCellUnhighlight(this, cell);
}

bool TableView::onTouchBegan(Touch* touch, Event* event)
{
    if (!isShown())
        return false;
    // The delegate hears the highlight and may remove this table.
    ScopedRetain hold(this);
    const bool claimed = ScrollView::onTouchBegan(touch, event);
    // A finger the view refused picks no cell and leaves the held one be.
    if (!claimed)
        return false;
    // Only the first finger picks a cell; a second starts a pinch and drops the highlight.
    if (_touches.size() == 1) {
        // The touch in container space, the space the cells are laid out in.
        const ssize_t index = indexFromOffset(getContainer()->convertTouchToNodeSpace(touch));
        _touchedCell = index == -1 ? nullptr : cellAtIndex(index);
        if (_touchedCell && _tableViewDelegate)
            _tableViewDelegate->tableCellHighlight(this, _touchedCell);
    } else {
        forgetTouchedCell();
    }
    return claimed;
}

void TableView::onTouchMoved(Touch* touch, Event* event)
{
    ScopedRetain hold(this);
    ScrollView::onTouchMoved(touch, event);
    // Once the drag passes the move threshold, the touch is a scroll, not a tap.
    if (_touchedCell && isTouchMoved())
        forgetTouchedCell();
}

void TableView::onTouchEnded(Touch* touch, Event* event)
{
    // The delegate may remove this table when it hears of the touch.
    ScopedRetain hold(this);
    if (!isShown()) {
        // Hidden since the touch began: the cell goes back to normal and is not reported.
        forgetTouchedCell();
        ScrollView::onTouchEnded(touch, event);
        return;
    }
    if (_touchedCell) {
        // The bounding box is in the parent's space; moving its origin to world space lets it be
        // compared with the touch location.
        Rect box = getBoundingBox();
        if (getParent())
            box.origin = getParent()->convertToWorldSpace(box.origin);
        TableViewCell* cell = _touchedCell;
        // Cleared before the delegate calls, as in forgetTouchedCell.
        _touchedCell = nullptr;
        if (box.containsPoint(touch->getLocation()) && _tableViewDelegate) {
            // Hearing of the unhighlight, the delegate may reload and so recycle the cell.
            ScopedRetain holdCell(cell);
            _tableViewDelegate->tableCellUnhighlight(this, cell);
            // Only a cell still in use after the unhighlight is reported as touched.
            if (_tableViewDelegate && _cellsUsed.getIndex(cell) != -1)
                _tableViewDelegate->tableCellTouched(this, cell);
        }
    }
    ScrollView::onTouchEnded(touch, event);
}

void TableView::onTouchCancelled(Touch* touch, Event* event)
{
    ScopedRetain hold(this);
    // The touch is released first; the cell is unhighlighted but never reported.
    ScrollView::onTouchCancelled(touch, event);
    forgetTouchedCell();
}

} // namespace engine::extension
