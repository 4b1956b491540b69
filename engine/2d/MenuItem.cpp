/*
 * The base MenuItem holds a callback and the enabled and selected flags that Menu drives through
 * selected, unselected and activate. MenuItemLabel wraps one label child. It zooms the label with
 * a tagged ScaleTo on selection and tints it grey while disabled. MenuItemSprite holds up to three
 * image children (normal, selected and disabled) and switches which one is visible. A node may
 * fill only one slot at a time. The item's content size follows the label or the normal image.
 */
#include "engine/2d/MenuItem.h"

#include <new>

#include "engine/2d/actions/ActionTransform.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/StringUtils.h"

namespace engine {

// ---- MenuItem ----

MenuItem::MenuItem() = default;

MenuItem::~MenuItem() = default;

std::string MenuItem::getDescription() const
{
    return StringUtils::format("<MenuItem | tag = %d>", _tag);
}

bool MenuItem::initWithCallback(const ccMenuCallback& callback)
{
    // Centred anchor, so rect() spans half the content size on each side of the position.
    setAnchorPoint(Point(0.5f, 0.5f));
    _callback = callback;
    _enabled = true;
    _selected = false;
    return true;
}

void MenuItem::activate()
{
    // A disabled item, or one without a callback, ignores activation.
    if (!_enabled || !_callback)
        return;
    // The callback may drop the last other reference to this item (and with it the callback
    // itself): both stay alive until it returns.
    retain();
    // The callback is copied so that the function object being run survives even if the item's own
    // _callback is destroyed during the call.
    const ccMenuCallback callback = _callback;
    callback(this);
    release();
}

void MenuItem::selected()
{
    _selected = true;
}

void MenuItem::unselected()
{
    _selected = false;
}

void MenuItem::setEnabled(bool enabled)
{
    _enabled = enabled;
}

Rect MenuItem::rect() const
{
    // The box is in the parent's space. For example, position (100, 50), size 40x20 and anchor
    // (0.5, 0.5) give Rect(80, 40, 40, 20).
    return Rect(_position.x - _contentSize.width * _anchorPoint.x, _position.y - _contentSize.height * _anchorPoint.y,
                _contentSize.width, _contentSize.height);
}

// ---- MenuItemLabel ----

MenuItemLabel::MenuItemLabel() = default;

MenuItemLabel::~MenuItemLabel() = default;

MenuItemLabel* MenuItemLabel::create(Node* label, const ccMenuCallback& callback)
{
    MenuItemLabel* item = new (std::nothrow) MenuItemLabel();
    return autoreleaseIfInitialised(item, item && item->initWithLabel(label, callback));
}

bool MenuItemLabel::initWithLabel(Node* label, const ccMenuCallback& callback)
{
    // The result is not checked; the base init shown always returns true.
    initWithCallback(callback);
    _originalScale = 1.0f;
    _colorBackup = Color3B::WHITE;
    _disabledColor = Color3B(126, 126, 126);
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemLabel::setLabel(Node* label)
{
    // The current label again: adding it a second time would give it two places in the tree.
    if (label == _label)
        return;
    if (label) {
        // The label is anchored at its lower-left corner so that it fills the item's box from (0,
        // 0).
        label->setAnchorPoint(Point(0.0f, 0.0f));
        setContentSize(label->getContentSize());
        // The new label is added before the old one is removed with cleanup. With a null label,
        // the old one just goes, and the content size is left as it was.
        addChild(label);
    }
    if (_label)
        removeChild(_label, true);
    _label = label;
}

void MenuItemLabel::selected()
{
    if (!_enabled)
        return;
    MenuItem::selected();
    // If a zoom is already running, the original scale was saved when it started. Keeping that
    // value means a press in the middle of a zoom-out does not record a partly zoomed scale as the
    // original.
    if (Action* zoom = getActionByTag(ZOOM_ACTION_TAG))
        stopAction(zoom);
    else
        _originalScale = getScale();
    // For example, an original scale of 1.0 zooms to 1.2 over 0.1 seconds.
    Action* zoomIn = ScaleTo::create(0.1f, _originalScale * 1.2f);
    zoomIn->setTag(ZOOM_ACTION_TAG);
    runAction(zoomIn);
}

void MenuItemLabel::unselected()
{
    // A disabled item neither zooms back nor clears its selected flag.
    if (!_enabled)
        return;
    MenuItem::unselected();
    stopActionByTag(ZOOM_ACTION_TAG);
    Action* zoomOut = ScaleTo::create(0.1f, _originalScale);
    zoomOut->setTag(ZOOM_ACTION_TAG);
    runAction(zoomOut);
}

void MenuItemLabel::activate()
{
    if (!_enabled)
        return;
    // All actions stop, not only the zoom, and the scale snaps back before the callback runs.
    stopAllActions();
    setScale(_originalScale);
    MenuItem::activate();
}

void MenuItemLabel::setEnabled(bool enabled)
{
    // The colour is backed up only on an actual change, so a repeated disable cannot overwrite the
    // backup with the grey.
    if (_enabled != enabled) {
        if (enabled) {
            setColor(_colorBackup);
        } else {
            _colorBackup = getColor();
            setColor(_disabledColor);
        }
    }
    MenuItem::setEnabled(enabled);
}

// ---- MenuItemSprite ----

MenuItemSprite::MenuItemSprite() = default;

MenuItemSprite::~MenuItemSprite() = default;

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, const ccMenuCallback& callback)
{
    return create(normalSprite, selectedSprite, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                       const ccMenuCallback& callback)
{
    MenuItemSprite* item = new (std::nothrow) MenuItemSprite();
    return autoreleaseIfInitialised(item,
                                    item && item->initWithNormalSprite(normalSprite, selectedSprite, disabledSprite, callback));
}

bool MenuItemSprite::initWithNormalSprite(Node* normalSprite, Node* selectedSprite, Node* disabledSprite,
                                          const ccMenuCallback& callback)
{
    initWithCallback(callback);
    setNormalImage(normalSprite);
    setSelectedImage(selectedSprite);
    setDisabledImage(disabledSprite);
    if (_normalImage)
        setContentSize(_normalImage->getContentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag)
{
    // The image is added with its slot's tag before the old occupant is removed with cleanup; a
    // null image just empties the slot.
    if (image) {
        addChild(image, 0, tag);
        image->setAnchorPoint(Point(0.0f, 0.0f));
    }
    if (slot)
        removeChild(slot, true);
    slot = image;
}

// A node can fill only one slot: a second place in the tree would make it a child twice.
void MenuItemSprite::setNormalImage(Node* image)
{
    if (image == _normalImage)
        return;
    // A node that already fills another slot is refused without any effect.
    if (image && (image == _selectedImage || image == _disabledImage))
        return;
    replaceImage(_normalImage, image, NORMAL_TAG);
    if (_normalImage)
        setContentSize(_normalImage->getContentSize());
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    if (image == _selectedImage)
        return;
    if (image && (image == _normalImage || image == _disabledImage))
        return;
    replaceImage(_selectedImage, image, SELECTED_TAG);
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    if (image == _disabledImage)
        return;
    if (image && (image == _normalImage || image == _selectedImage))
        return;
    replaceImage(_disabledImage, image, DISABLED_TAG);
    updateImagesVisibility();
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    // Without a normal image, the visibility is left alone.
    if (!_normalImage)
        return;
    if (_disabledImage)
        _disabledImage->setVisible(false);
    if (_selectedImage) {
        _normalImage->setVisible(false);
        // With no selected image, the normal image stays shown while the item is pressed.
        _selectedImage->setVisible(true);
    } else {
        _normalImage->setVisible(true);
    }
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    if (!_normalImage)
        return;
    _normalImage->setVisible(true);
    if (_selectedImage)
        _selectedImage->setVisible(false);
    if (_disabledImage)
        _disabledImage->setVisible(false);
}

void MenuItemSprite::setEnabled(bool enabled)
{
    // Without this check, a repeated call would reset a selected look through
    // updateImagesVisibility.
    if (_enabled == enabled)
        return;
    MenuItem::setEnabled(enabled);
    updateImagesVisibility();
}

void MenuItemSprite::updateImagesVisibility()
{
    // A disabled item without a disabled image keeps showing its normal image. The selected image
    // is hidden in every case, so this also clears a pressed look.
    const bool showDisabled = !_enabled && _disabledImage;
    if (_normalImage)
        _normalImage->setVisible(!showDisabled);
    if (_selectedImage)
        _selectedImage->setVisible(false);
    if (_disabledImage)
        _disabledImage->setVisible(showDisabled);
}

} // namespace engine
