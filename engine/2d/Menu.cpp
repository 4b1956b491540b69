/*
 * Collects menu items as children and follows one touch at a time through a two-state machine. The
 * state is WAITING until a touch begins on an item, then TRACKING_TOUCH until the touch ends or is
 * cancelled. Every factory gathers its items into a vector and goes through initWithArray, which
 * switches on swallowing one-by-one touches. The selected item is a raw child pointer with no
 * retain. For that reason, each path that removes children or leaves the stage clears it, and the
 * touch-end paths retain the menu and the item around calls that may remove them.
 */
#include "engine/2d/Menu.h"

#include <cstdarg>
#include <new>

#include "engine/2d/MenuItem.h"
#include "engine/2d/NodeVisibility.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/EngineContext.h"
#include "engine/base/StringUtils.h"

namespace engine {

Menu::Menu() = default;

Menu::~Menu() = default;

Menu* Menu::create()
{
    return createWithArray(Vector<MenuItem*>());
}

// The list must end with a null pointer; the loop stops at the first null, so create(nullptr)
// gives an empty menu.
Menu* Menu::create(MenuItem* item, ...)
{
    Vector<MenuItem*> items;
    va_list args;
    va_start(args, item);
    for (MenuItem* next = item; next; next = va_arg(args, MenuItem*))
        items.pushBack(next);
    va_end(args);
    return createWithArray(items);
}

Menu* Menu::createWithItem(MenuItem* item)
{
    // Supplies the null terminator that the variadic create needs.
    return create(item, nullptr);
}

Menu* Menu::createWithArray(const Vector<MenuItem*>& items)
{
    Menu* menu = new (std::nothrow) Menu();
    return autoreleaseIfInitialised(menu, menu && menu->initWithArray(items));
}

bool Menu::init()
{
    return initWithArray(Vector<MenuItem*>());
}

bool Menu::initWithArray(const Vector<MenuItem*>& items)
{
    if (!Layer::init())
        return false;

    // _enabled starts false and is only set true here.
    _enabled = true;
    // The menu's lower-left corner sits at the window's centre, so items placed at (0, 0)
    // appear in the middle of the window.
    const Size winSize = EngineContext::get()->getWinSize();
    ignoreAnchorPointForPosition(true);
    setAnchorPoint(Point(0.5f, 0.5f));
    // For example, a 960x640 window gives a content size of 960x640 and a position of (480, 320).
    setContentSize(winSize);
    setPosition(winSize.width / 2, winSize.height / 2);

    // z grows with the list position, and getItemForTouch scans children from the back, so where
    // two items overlap the later one in the list wins.
    int z = 0;
    for (MenuItem* item : items)
        addChild(item, z++);

    _selectedItem = nullptr;
    _state = State::WAITING;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);

    // The mode and swallow flag are set before touches are enabled, so the single listener is
    // built once with both settings; each setter would otherwise rebuild it.
    setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    setSwallowsTouches(true);
    setTouchEnabled(true);
    return true;
}

std::string Menu::getDescription() const
{
    return StringUtils::format("<Menu | Tag = %d>", _tag);
}

void Menu::removeChild(Node* child, bool cleanup)
{
    // Only the pointer is cleared and unselected is not called. The state stays TRACKING_TOUCH
    // until the touch ends, and then nothing is activated because no item is held.
    if (child && child == _selectedItem)
        _selectedItem = nullptr;
    Layer::removeChild(child, cleanup);
}

// A finger held while every item goes must not leave the menu pointing at a freed item.
void Menu::removeAllChildrenWithCleanup(bool cleanup)
{
    _selectedItem = nullptr;
    Layer::removeAllChildrenWithCleanup(cleanup);
}

void Menu::onExit()
{
    // Without this reset, a menu that left the stage mid-touch would stay in TRACKING_TOUCH and
    // refuse every later touch.
    if (_state == State::TRACKING_TOUCH) {
        if (_selectedItem) {
            _selectedItem->unselected();
            _selectedItem = nullptr;
        }
        _state = State::WAITING;
    }
    Layer::onExit();
}

bool Menu::onTouchBegan(Touch* touch, Event*)
{
    // Returning false leaves the touch to other listeners, and a second finger is refused while
    // one is being tracked.
    if (_state != State::WAITING || !_enabled || !isShownWithAncestors(this))
        return false;

    _selectedItem = getItemForTouch(touch);
    if (!_selectedItem)
        return false;
    _state = State::TRACKING_TOUCH;
    _selectedItem->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch, Event*)
{
    // Moving off every item sets the selection to null but keeps tracking, so moving back onto an
    // item selects it again.
    MenuItem* current = getItemForTouch(touch);
    if (current == _selectedItem)
        return;
    if (_selectedItem)
        _selectedItem->unselected();
    _selectedItem = current;
    if (_selectedItem)
        _selectedItem->selected();
}

void Menu::onTouchEnded(Touch*, Event*)
{
    // The item's callback may remove this menu, or the item, from the tree.
    retain();
    if (MenuItem* item = _selectedItem) {
        // The item gets its own retain because activate can remove it from the menu, which drops
        // the menu's reference to it.
        item->retain();
        item->unselected();
        // What was hidden or disabled while the finger was down is no longer there to press.
        if (_enabled && isShownWithAncestors(item))
            item->activate();
        item->release();
    }
    // The touch ends in WAITING whether or not an item was activated.
    _selectedItem = nullptr;
    _state = State::WAITING;
    release();
}

void Menu::onTouchCancelled(Touch*, Event*)
{
    // Unlike onTouchEnded, a cancelled touch never activates the item.
    retain();
    if (_selectedItem)
        _selectedItem->unselected();
    _selectedItem = nullptr;
    _state = State::WAITING;
    release();
}

MenuItem* Menu::getItemForTouch(Touch* touch)
{
    const Point location = touch->getLocation();
    // The reverse scan returns the last child whose box holds the point.
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (!item || !item->isVisible() || !item->isEnabled())
            continue;
        // The box is checked in the item's own space, from (0, 0) to its content size. For
        // example, a 100x40 item centred on the touch maps the touch to (50, 20), which is inside.
        const Point local = item->convertToNodeSpace(location);
        const Size& size = item->getContentSize();
        if (Rect(0.0f, 0.0f, size.width, size.height).containsPoint(local))
            return item;
    }
    return nullptr;
}

} // namespace engine
