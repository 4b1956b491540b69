#pragma once

#include <functional>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Types.h"

namespace engine {

// The callback of a menu item; it receives the item.
using ccMenuCallback = std::function<void(Ref*)>;

// A button of a menu: selected while a finger rests on it, activated when the finger lifts on
// it. Subclasses give the look of each state.
class MenuItem : public Node
{
public:
    ~MenuItem() override;
    std::string getDescription() const override;

    // Calls the callback with this item, when enabled and a callback is set.
    virtual void activate();
    virtual void selected();
    virtual void unselected();
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled);
    virtual bool isSelected() const { return _selected; }

    bool initWithCallback(const ccMenuCallback& callback);
    void setCallback(const ccMenuCallback& callback) { _callback = callback; }

    // The item's box in its parent's space.
    Rect rect() const;

protected:
    MenuItem();

    bool _selected = false;
    bool _enabled = false;
    ccMenuCallback _callback;
};

// An item showing any node as its label; pressing zooms it up by a fifth and a disabled item
// turns grey. The label node is the item's child and follows the item's colour and opacity.
class MenuItemLabel : public MenuItem
{
public:
    // The tag of the zoom action run on selection.
    static const int ZOOM_ACTION_TAG = 0x2b0c5002;

    static MenuItemLabel* create(Node* label, const ccMenuCallback& callback);

    ~MenuItemLabel() override;
    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    bool initWithLabel(Node* label, const ccMenuCallback& callback);

    Node* getLabel() const { return _label; }
    // The new label takes the item's size; the old one is removed with cleanup.
    void setLabel(Node* label);
    const Color3B& getDisabledColor() const { return _disabledColor; }
    void setDisabledColor(const Color3B& color) { _disabledColor = color; }

protected:
    MenuItemLabel();

    Color3B _colorBackup = Color3B::WHITE;
    float _originalScale = 1.0f;
    Color3B _disabledColor = Color3B(126, 126, 126);
    Node* _label = nullptr; // a child
};

// An item showing one of two or three nodes: normal, selected (while pressed) and disabled.
class MenuItemSprite : public MenuItem
{
public:
    static const int NORMAL_TAG = 1;
    static const int SELECTED_TAG = 2;
    static const int DISABLED_TAG = 3;

    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, const ccMenuCallback& callback = nullptr);
    static MenuItemSprite* create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                  const ccMenuCallback& callback);

    ~MenuItemSprite() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    // Only the disabled image while disabled (when there is one), else only the normal image.
    virtual void updateImagesVisibility();

    bool initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                              const ccMenuCallback& callback);

    Node* getNormalImage() const { return _normalImage; }
    Node* getSelectedImage() const { return _selectedImage; }
    Node* getDisabledImage() const { return _disabledImage; }
    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);

protected:
    MenuItemSprite();

    // Puts `image` in `slot` as a child with `tag`, removing what the slot held.
    void replaceImage(Node*& slot, Node* image, int tag);

    Node* _normalImage = nullptr;   // a child
    Node* _selectedImage = nullptr; // a child
    Node* _disabledImage = nullptr; // a child
};

} // namespace engine
