/*
 * Creates table view cells: a nothrow allocation, then `init`, then the autorelease helper.
 */
#include "engine/widgets/TableViewCell.h"

#include <new>

#include "engine/base/AutoreleaseCreate.h"

namespace engine::extension {

TableViewCell* TableViewCell::create()
{
    auto* cell = new (std::nothrow) TableViewCell();
    // The `&&` skips `init` when the nothrow allocation returned null.
    return autoreleaseIfInitialised(cell, cell && cell->init());
}

} // namespace engine::extension
