/*
 * Wraps a ControlButton around a platform EditBoxImpl that is created during init and deleted with
 * the box. Most setters record their value and forward it to the impl when one exists. A tap
 * released inside opens the keyboard, and a scheduled tick closes it once an ancestor hides the
 * box. Keyboard notices move the view by how far the keyboard overlaps the box.
 */
#include "engine/widgets/EditBox.h"

#include <new>

#include "engine/2d/NodeVisibility.h"
#include "engine/widgets/EditBoxImpl.h"
#include "engine/widgets/Scale9Sprite.h"

namespace engine::extension {

namespace {

// The box's lower edge is taken this far lower, so the keyboard never touches it.
constexpr float kKeyboardMargin = 4.0f;
// Interval handed to schedule in onEnter for updatePosition, which watches for hidden ancestors.
constexpr float kPositionInterval = 0.1f;

} // namespace

EditBox* EditBox::create(const Size& size, Scale9Sprite* normalBackground, Scale9Sprite* pressedBackground,
                         Scale9Sprite* disabledBackground)
{
    auto* box = new (std::nothrow) EditBox();
    // Covers both a failed allocation and a failed init; deleting the half-built box also frees an
    // impl already created.
    if (!box || !box->initWithSizeAndBackgroundSprite(size, normalBackground)) {
        delete box;
        return nullptr;
    }
    if (pressedBackground)
        box->setBackgroundSpriteForState(pressedBackground, State::HIGH_LIGHTED);
    if (disabledBackground)
        box->setBackgroundSpriteForState(disabledBackground, State::DISABLED);
    // Autoreleased only on success, so the failure path above can delete the box directly.
    box->autorelease();
    return box;
}

EditBox::~EditBox()
{
    delete _impl;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* background)
{
    if (!ControlButton::initWithBackgroundSprite(background))
        return false;

    _impl = EditBoxImpl::create(this);
    // Returning false here leaves _impl set; create then deletes it with the box.
    if (!_impl || !_impl->initWithSize(size))
        return false;
    _impl->setInputMode(InputMode::ANY);

    setZoomOnTouchDown(false);
    setPreferredSize(size);
    // Called after _impl exists so the override also positions the impl at the origin.
    setPosition(Point(0.0f, 0.0f));
    // Despite its name, the handler is bound to TOUCH_UP_INSIDE: editing starts when the finger
    // lifts inside the box.
    addTargetWithActionForControlEvents(this, control_selector(EditBox::touchDownAction), EventType::TOUCH_UP_INSIDE);
    return true;
}

void EditBox::touchDownAction(Ref* sender, EventType controlEvent)
{
    (void)sender;
    (void)controlEvent;
    // A box hidden or disabled while the finger was down is not there to type into.
    if (_impl && isEnabled() && isShownWithAncestors(this))
        _impl->openKeyboard();
}

void EditBox::setDelegate(EditBoxDelegate* delegate)
{
    _delegate = delegate;
    if (_impl)
        _impl->setDelegate(delegate);
}

void EditBox::setText(const char* text)
{
    if (!text)
        return;
    _text = text;
    if (_impl)
        _impl->setText(_text);
}

std::string EditBox::getText() const
{
    // Reads the impl's text, not _text, which holds only what setText last received.
    return _impl ? _impl->getText() : std::string();
}

void EditBox::setPlaceHolder(const char* text)
{
    if (!text)
        return;
    _placeHolder = text;
    if (_impl)
        _impl->setPlaceHolder(_placeHolder);
}

void EditBox::setFontName(const std::string& fontName)
{
    _fontName = fontName;
    // Sent to the impl only once both are known, with -1 marking an unset size and an empty name
    // an unset name: setFontSize(20) alone just stores it, and a later setFontName sends the name
    // with 20.
    if (_impl && _fontSize != -1)
        _impl->setFont(_fontName, _fontSize);
}

void EditBox::setFontSize(int fontSize)
{
    _fontSize = fontSize;
    if (_impl && !_fontName.empty())
        _impl->setFont(_fontName, _fontSize);
}

void EditBox::setFontColor(const Color3B& color)
{
    _colText = color;
    if (_impl)
        _impl->setFontColor(color);
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    _colPlaceHolder = color;
    if (_impl)
        _impl->setPlaceholderFontColor(color);
}

void EditBox::setInputMode(InputMode inputMode)
{
    _editBoxInputMode = inputMode;
    if (_impl)
        _impl->setInputMode(inputMode);
}

void EditBox::setInputFlag(InputFlag inputFlag)
{
    _editBoxInputFlag = inputFlag;
    if (_impl)
        _impl->setInputFlag(inputFlag);
}

void EditBox::setMaxLength(int maxLength)
{
    _maxLength = maxLength;
    if (_impl)
        _impl->setMaxLength(maxLength);
}

void EditBox::setReturnType(KeyboardReturnType returnType)
{
    // Unlike the other setters, nothing is stored on the box.
    if (_impl)
        _impl->setReturnType(returnType);
}

// ---- node ----

void EditBox::setPosition(const Point& position)
{
    ControlButton::setPosition(position);
    if (_impl)
        _impl->setPosition(position);
}

void EditBox::setVisible(bool visible)
{
    ControlButton::setVisible(visible);
    if (_impl) {
        _impl->setVisible(visible);
        // A box the player cannot see takes no typing.
        if (!visible)
            _impl->closeKeyboard();
    }
}

void EditBox::setContentSize(const Size& size)
{
    ControlButton::setContentSize(size);
    if (_impl)
        _impl->setContentSize(size);
}

void EditBox::setAnchorPoint(const Point& anchorPoint)
{
    ControlButton::setAnchorPoint(anchorPoint);
    if (_impl)
        _impl->setAnchorPoint(anchorPoint);
}

void EditBox::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    ControlButton::visit(renderer, parentTransform, parentTransformUpdated);
    if (_impl)
        _impl->visit();
}

void EditBox::onEnter()
{
    ControlButton::onEnter();
    if (_impl)
        _impl->onEnter();
    // Starts updatePosition on a kPositionInterval timer each time the box enters the scene.
    schedule(schedule_selector(EditBox::updatePosition), kPositionInterval);
}

void EditBox::updatePosition(float dt)
{
    if (!_impl)
        return;
    _impl->updatePosition(dt);
    // Hidden with a parent: the keyboard goes as it does when the box itself is hidden.
    if (_impl->isEditing() && !isShownWithAncestors(this))
        _impl->closeKeyboard();
}

void EditBox::onExit()
{
    ControlButton::onExit();
    // Leaving the scene ends any editing through the impl.
    if (_impl)
        _impl->closeKeyboard();
}

// ---- keyboard ----

void EditBox::keyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    // The box's own bounds, in world coordinates.
    Rect tracked = RectApplyAffineTransform(Rect(0, 0, getContentSize().width, getContentSize().height),
                                            getNodeToWorldAffineTransform());
    tracked.origin.y -= kKeyboardMargin;
    // A keyboard that ends clear of the margin-widened box moves nothing.
    if (!tracked.intersectsRect(info.end))
        return;
    // This is how far the view must rise. A box bottom at 104 becomes 100 with the margin, so a
    // keyboard top at 250 gives 150.
    _adjustHeight = info.end.getMaxY() - tracked.getMinY();
    if (_impl)
        _impl->doAnimationWhenKeyboardMove(info.duration, _adjustHeight);
}

void EditBox::keyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    (void)info;
}

void EditBox::keyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    // Moves the view back by the height the last overlapping show stored.
    if (_impl)
        _impl->doAnimationWhenKeyboardMove(info.duration, -_adjustHeight);
}

void EditBox::keyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    (void)info;
}

} // namespace engine::extension
