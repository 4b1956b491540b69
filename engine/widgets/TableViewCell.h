#pragma once

#include <sys/types.h>

#include "engine/2d/Node.h"

namespace engine::extension {

// One row of a table view; its index is -1 while it is not in use.
class TableViewCell : public Node
{
public:
    static TableViewCell* create();

    // Forgets the index, as when the cell is recycled.
    void reset() { _idx = -1; }
    ssize_t getIdx() const { return _idx; }
    void setIdx(ssize_t idx) { _idx = idx; }

protected:
    TableViewCell() = default;

    ssize_t _idx = -1;
};

} // namespace engine::extension
