#pragma once

#include <string>

#include "engine/2d/Layer.h"
#include "engine/base/Vector.h"

namespace engine {

class MenuItem;

// A window-sized layer of menu items that follows one finger at a time: the item under the
// finger is selected, and activated when the finger lifts on it. It claims (and swallows) only
// touches that begin on one of its enabled, visible items.
class Menu : public Layer
{
public:
    enum class State
    {
        WAITING,
        TRACKING_TOUCH,
    };

    // No items.
    static Menu* create();
    // A null-terminated list of items, each added with its place in the list as z order.
    static Menu* create(MenuItem* item, ...);
    static Menu* createWithItem(MenuItem* item);
    static Menu* createWithArray(const Vector<MenuItem*>& items);

    ~Menu() override;
    std::string getDescription() const override;
    bool init() override;
    bool initWithArray(const Vector<MenuItem*>& items);

    // The tracked item is forgotten when it goes.
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Leaving the stage ends the tracking of a touch.
    void onExit() override;

    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }

    State getState() const { return _state; }
    MenuItem* getSelectedItem() const { return _selectedItem; }

protected:
    Menu();

    // The topmost enabled, visible item whose box holds the touch; null when none.
    MenuItem* getItemForTouch(Touch* touch);

    bool _enabled = false;
    State _state = State::WAITING;
    MenuItem* _selectedItem = nullptr; // a child, not retained
};

} // namespace engine
