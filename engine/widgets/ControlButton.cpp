/*
 * Builds a push button on top of Control. Per-state tables map a state to its title, title colour,
 * title label and background sprite. needsLayout copies the current state's entries, falling back
 * to NORMAL, into _titleLabel and _backgroundSprite, then sizes the background around the title
 * and the button around both. The label and sprite tables retain what they hold, and a node shared
 * by several states stays the button's child until no state holds it. Touch handlers move the
 * highlight, which reruns layout and a short zoom, and send the matching control events; every
 * create path ends in initWithLabelAndBackgroundSprite.
 */
#include "engine/widgets/ControlButton.h"

#include <new>

#include "engine/2d/RetainedSlot.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/Touch.h"
#include "engine/2d/text/LabelProtocol.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/widgets/ControlUtils.h"
#include "engine/widgets/LabelMaker.h"
#include "engine/widgets/Scale9Sprite.h"

namespace engine::extension {

// Used to find and stop the running zoom before a new one starts.
const int ControlButton::kZoomActionTag = static_cast<int>(0xCCCB0001u);

namespace {

// State values are single bits (1, 2, 4, 8) and serve as plain int keys in the tables.
int key(Control::State state)
{
    return static_cast<int>(state);
}

} // namespace

// ---- creation ----

ControlButton* ControlButton::create()
{
    // Each create allocates without throwing and hands autoreleaseIfInitialised the object
    // together with whether allocation and init both succeeded.
    auto* button = new (std::nothrow) ControlButton();
    return autoreleaseIfInitialised(button, button && button->init());
}

ControlButton* ControlButton::create(Node* label, Scale9Sprite* backgroundSprite)
{
    auto* button = new (std::nothrow) ControlButton();
    return autoreleaseIfInitialised(button, button && button->initWithLabelAndBackgroundSprite(label, backgroundSprite));
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontName, float fontSize)
{
    auto* button = new (std::nothrow) ControlButton();
    return autoreleaseIfInitialised(button,
                                    button && button->initWithTitleAndFontNameAndFontSize(title, fontName, fontSize));
}

ControlButton* ControlButton::create(Scale9Sprite* sprite)
{
    auto* button = new (std::nothrow) ControlButton();
    return autoreleaseIfInitialised(button, button && button->initWithBackgroundSprite(sprite));
}

// Each table entry is released once. A node shared by several states was retained once per state,
// so it is released once per state; the two current slots hold their own retains.
ControlButton::~ControlButton()
{
    for (auto& entry : _titleLabelDispatchTable)
        entry.second->release();
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->release();
    if (_titleLabel)
        _titleLabel->release();
    if (_backgroundSprite)
        _backgroundSprite->release();
}

bool ControlButton::init()
{
    // An empty Helvetica 12 label over a default nine-slice sprite gives a blank button whose
    // titles can be filled in later.
    return initWithLabelAndBackgroundSprite(LabelMaker::get()->createWithSystemFont("", "Helvetica", 12),
                                            Scale9Sprite::create());
}

bool ControlButton::initWithBackgroundSprite(Scale9Sprite* sprite)
{
    return initWithLabelAndBackgroundSprite(LabelMaker::get()->createWithSystemFont("", "Arial", 30), sprite);
}

bool ControlButton::initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                        float fontSize)
{
    return initWithLabelAndBackgroundSprite(LabelMaker::get()->createWithSystemFont(title, fontName, fontSize),
                                            Scale9Sprite::create());
}

bool ControlButton::initWithLabelAndBackgroundSprite(Node* label, Scale9Sprite* backgroundSprite)
{
    if (!Control::init())
        return false;

    // Control::init above ran while this was still false, so its setters' needsLayout calls
    // returned early. From here on, the table setters below do lay out.
    _parentInited = true;
    _isPushed = false;
    _doesAdjustBackgroundImage = true;
    _preferredSize = Size::ZERO;
    _zoomOnTouchDown = true;
    _scaleRatio = 1.1f;

    ignoreAnchorPointForPosition(false);
    setAnchorPoint(Point(0.5f, 0.5f));

    setTitleLabel(label);
    setBackgroundSprite(backgroundSprite);

    setColor(Color3B::WHITE);
    setOpacity(255);
    setOpacityModifyRGB(true);

    // Only a label that answers LabelProtocol gives a NORMAL title; any other node leaves the
    // title empty and keeps whatever it draws.
    auto* protocol = dynamic_cast<LabelProtocol*>(label);
    setTitleForState(protocol ? protocol->getString() : std::string(), State::NORMAL);
    setTitleColorForState(label ? label->getColor() : Color3B::WHITE, State::NORMAL);
    setTitleLabelForState(label, State::NORMAL);
    setBackgroundSpriteForState(backgroundSprite, State::NORMAL);
    setLabelAnchorPoint(Point(0.5f, 0.5f));

    needsLayout();
    return true;
}

// ---- states ----

void ControlButton::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    needsLayout();
}

void ControlButton::setSelected(bool selected)
{
    Control::setSelected(selected);
    needsLayout();
}

void ControlButton::setHighlighted(bool highlighted)
{
    // The state follows the highlight alone, becoming either HIGH_LIGHTED or NORMAL.
    _state = highlighted ? State::HIGH_LIGHTED : State::NORMAL;
    Control::setHighlighted(highlighted);

    // Stopping the running zoom first keeps two scale actions from fighting over the node.
    if (Action* zoom = getActionByTag(kZoomActionTag))
        stopAction(zoom);
    needsLayout();

    if (_zoomOnTouchDown) {
        // With the default ratio of 1.1, highlighting an enabled, unselected button scales it to
        // 1.1 over 0.05. Unhighlighting, or highlighting while disabled or selected, scales it
        // back to 1.0.
        const float scale = isHighlighted() && isEnabled() && !isSelected() ? _scaleRatio : 1.0f;
        Action* zoom = ScaleTo::create(0.05f, scale);
        zoom->setTag(kZoomActionTag);
        runAction(zoom);
    }
}

// ---- per-state tables ----

std::string ControlButton::getTitleForState(State state)
{
    // Lookup falls back to the NORMAL entry. For example, with only NORMAL set to "OK",
    // HIGH_LIGHTED also reads "OK".
    auto it = _titleDispatchTable.find(key(state));
    if (it != _titleDispatchTable.end())
        return it->second;
    it = _titleDispatchTable.find(key(State::NORMAL));
    if (it != _titleDispatchTable.end())
        return it->second;
    return "";
}

void ControlButton::setTitleForState(const std::string& title, State state)
{
    // An empty title removes the entry instead of storing "", so the state falls back to NORMAL's
    // title.
    _titleDispatchTable.erase(key(state));
    if (!title.empty())
        _titleDispatchTable[key(state)] = title;
    // Layout only reruns when the edited state is the one showing.
    if (getState() == state)
        needsLayout();
}

Color3B ControlButton::getTitleColorForState(State state) const
{
    auto it = _titleColorDispatchTable.find(key(state));
    if (it != _titleColorDispatchTable.end())
        return it->second;
    it = _titleColorDispatchTable.find(key(State::NORMAL));
    if (it != _titleColorDispatchTable.end())
        return it->second;
    return Color3B::WHITE;
}

void ControlButton::setTitleColorForState(const Color3B& color, State state)
{
    // Unlike titles, every colour is stored, so a state whose colour has been set never falls back
    // to NORMAL's.
    _titleColorDispatchTable[key(state)] = color;
    if (getState() == state)
        needsLayout();
}

Node* ControlButton::getTitleLabelForState(State state)
{
    auto it = _titleLabelDispatchTable.find(key(state));
    if (it != _titleLabelDispatchTable.end())
        return it->second;
    it = _titleLabelDispatchTable.find(key(State::NORMAL));
    if (it != _titleLabelDispatchTable.end())
        return it->second;
    return nullptr;
}

bool ControlButton::holdsTitleLabel(const Node* label) const
{
    for (const auto& entry : _titleLabelDispatchTable)
        if (entry.second == label)
            return true;
    return false;
}

bool ControlButton::holdsBackgroundSprite(const Scale9Sprite* sprite) const
{
    for (const auto& entry : _backgroundSpriteDispatchTable)
        if (entry.second == sprite)
            return true;
    return false;
}

void ControlButton::setTitleLabelForState(Node* label, State state)
{
    auto it = _titleLabelDispatchTable.find(key(state));
    // previous is the node this state itself holds, not the one getTitleLabelForState would fall
    // back to.
    Node* previous = it != _titleLabelDispatchTable.end() ? it->second : nullptr;
    // The label the state already holds stays its child, and alive.
    if (previous != label) {
        if (previous) {
            // Erased before holdsTitleLabel runs, so that check sees only the other states.
            _titleLabelDispatchTable.erase(it);
            // A label another state still shows stays the button's child.
            if (previous->getParent() == this && !holdsTitleLabel(previous))
                removeChild(previous, true);
            // Drops this state's own retain; the node may live on through another state or as a
            // child.
            previous->release();
        }
        if (label) {
            // One retain for each state that holds the label; the destructor releases each one.
            label->retain();
            _titleLabelDispatchTable[key(state)] = label;
        }
    }
    if (label) {
        // Hidden until needsLayout shows the label of the current state.
        label->setVisible(false);
        label->setAnchorPoint(Point(0.5f, 0.5f));
        // One label may serve several states; it is this button's child once.
        if (!label->getParent())
            addChild(label, 1);
    }
    if (getState() == state)
        needsLayout();
}

void ControlButton::setTitleTTFForState(const std::string& fontName, State state)
{
    // The new label takes this state's current title (or NORMAL's) at size 12, then replaces the
    // state's label.
    setTitleLabelForState(LabelMaker::get()->createWithSystemFont(getTitleForState(state), fontName, 12), state);
}

std::string ControlButton::getTitleTTFForState(State state)
{
    Node* label = getTitleLabelForState(state);
    return label ? LabelMaker::get()->getSystemFontName(label) : std::string();
}

void ControlButton::setTitleTTFSizeForState(float size, State state)
{
    // Changes the label in place, and that label may be NORMAL's when this state has none of its
    // own.
    if (Node* label = getTitleLabelForState(state))
        LabelMaker::get()->setSystemFontSize(label, size);
}

float ControlButton::getTitleTTFSizeForState(State state)
{
    Node* label = getTitleLabelForState(state);
    return label ? LabelMaker::get()->getSystemFontSize(label) : 0.0f;
}

void ControlButton::setTitleBMFontForState(const std::string& fntFile, State state)
{
    setTitleLabelForState(LabelMaker::get()->createWithBMFont(fntFile, getTitleForState(state)), state);
}

std::string ControlButton::getTitleBMFontForState(State state)
{
    Node* label = getTitleLabelForState(state);
    return label ? LabelMaker::get()->getBMFontFilePath(label) : std::string();
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(State state)
{
    auto it = _backgroundSpriteDispatchTable.find(key(state));
    if (it != _backgroundSpriteDispatchTable.end())
        return it->second;
    it = _backgroundSpriteDispatchTable.find(key(State::NORMAL));
    if (it != _backgroundSpriteDispatchTable.end())
        return it->second;
    return nullptr;
}

void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, State state)
{
    auto it = _backgroundSpriteDispatchTable.find(key(state));
    Scale9Sprite* previous = it != _backgroundSpriteDispatchTable.end() ? it->second : nullptr;
    // The sprite the state already holds stays its child, and alive.
    if (previous != sprite) {
        if (previous) {
            _backgroundSpriteDispatchTable.erase(it);
            if (previous->getParent() == this && !holdsBackgroundSprite(previous))
                removeChild(previous, true);
            previous->release();
        }
        if (sprite) {
            sprite->retain();
            _backgroundSpriteDispatchTable[key(state)] = sprite;
        }
    }
    if (sprite) {
        sprite->setVisible(false);
        sprite->setAnchorPoint(Point(0.5f, 0.5f));
        if (!sprite->getParent())
            addChild(sprite);
        // Applied only when setPreferredSize stored a non-zero size; zero means the background is
        // sized from the title.
        if (_preferredSize.width != 0 || _preferredSize.height != 0) {
            // A size one point off first, so the sprite lays its pieces out again.
            sprite->setPreferredSize(Size(_preferredSize.width + 1, _preferredSize.height + 1));
            sprite->setPreferredSize(_preferredSize);
        }
    }
    if (getState() == state)
        needsLayout();
}

void ControlButton::setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state)
{
    // If the frame yields no sprite, the state is left unchanged.
    if (Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrame(spriteFrame))
        setBackgroundSpriteForState(sprite, state);
}

// ---- layout ----

void ControlButton::setTitleLabel(Node* label)
{
    assignRetained(_titleLabel, label);
}

void ControlButton::setBackgroundSprite(Scale9Sprite* sprite)
{
    assignRetained(_backgroundSprite, sprite);
}

void ControlButton::setPreferredSize(const Size& size)
{
    // A zero size goes back to sizing the background around the title, and the stored sprites keep
    // their last preferred size. Any other size is pushed to every stored background.
    if (size.width == 0 && size.height == 0) {
        _doesAdjustBackgroundImage = true;
    } else {
        _doesAdjustBackgroundImage = false;
        for (auto& entry : _backgroundSpriteDispatchTable)
            entry.second->setPreferredSize(size);
    }
    _preferredSize = size;
    needsLayout();
}

void ControlButton::setMargins(int marginH, int marginV)
{
    _marginV = marginV;
    _marginH = marginH;
    needsLayout();
}

void ControlButton::setLabelAnchorPoint(const Point& anchorPoint)
{
    _labelAnchorPoint = anchorPoint;
    if (_titleLabel)
        _titleLabel->setAnchorPoint(anchorPoint);
}

void ControlButton::needsLayout()
{
    // Returns early until initWithLabelAndBackgroundSprite runs, because the setters inside
    // Control::init call this before the tables are filled.
    if (!_parentInited)
        return;

    // Hides the outgoing label and sprite; if the new state uses other nodes, the old ones stay
    // hidden.
    if (_titleLabel)
        _titleLabel->setVisible(false);
    if (_backgroundSprite)
        _backgroundSprite->setVisible(false);

    setLabelAnchorPoint(_labelAnchorPoint);
    _currentTitle = getTitleForState(_state);
    _currentTitleColor = getTitleColorForState(_state);
    setTitleLabel(getTitleLabelForState(_state));

    // A first placement at the old centre; the button is resized below and both nodes are moved
    // again.
    const Point centre(getContentSize().width / 2, getContentSize().height / 2);
    if (_titleLabel) {
        if (auto* label = dynamic_cast<LabelProtocol*>(_titleLabel)) {
            // An empty title keeps the label's own text instead of clearing it.
            if (!_currentTitle.empty())
                label->setString(_currentTitle);
        }
        _titleLabel->setColor(_currentTitleColor);
        _titleLabel->setPosition(centre);
    }

    setBackgroundSprite(getBackgroundSpriteForState(_state));
    if (_backgroundSprite)
        _backgroundSprite->setPosition(centre);

    const Size titleSize = _titleLabel ? _titleLabel->getBoundingBox().size : Size::ZERO;
    if (_backgroundSprite) {
        // For example, a 60x20 title box with the default margins of 8 and 2 gives a 76x24
        // background.
        if (_doesAdjustBackgroundImage) {
            _backgroundSprite->setContentSize(
                Size(titleSize.width + 2.0f * static_cast<float>(_marginH),
                     titleSize.height + 2.0f * static_cast<float>(_marginV)));
        } else {
            Size preferred = _backgroundSprite->getPreferredSize();
            // A preferred side of zero or less takes the title's side instead.
            if (preferred.width <= 0)
                preferred.width = titleSize.width;
            if (preferred.height <= 0)
                preferred.height = titleSize.height;
            _backgroundSprite->setContentSize(preferred);
        }
    }

    Rect titleRect;
    Rect backgroundRect;
    if (_titleLabel)
        titleRect = _titleLabel->getBoundingBox();
    if (_backgroundSprite)
        backgroundRect = _backgroundSprite->getBoundingBox();
    // The button takes the size of the ControlUtils::RectUnion of both boxes.
    setContentSize(ControlUtils::RectUnion(titleRect, backgroundRect).size);

    // Both nodes are centred on the new size, and only now shown.
    const Point newCentre(getContentSize().width / 2, getContentSize().height / 2);
    if (_titleLabel) {
        _titleLabel->setPosition(newCentre);
        _titleLabel->setVisible(true);
    }
    if (_backgroundSprite) {
        _backgroundSprite->setPosition(newCentre);
        _backgroundSprite->setVisible(true);
    }
}

// ---- touches ----

bool ControlButton::onTouchBegan(Touch* touch, Event* event)
{
    (void)event;
    // A touch outside the button, or on a button that is disabled, hidden or has a hidden
    // ancestor, is not taken.
    if (!isTouchInside(touch) || !isEnabled() || !isVisible() || !hasVisibleParents())
        return false;
    _isPushed = true;
    setHighlighted(true);
    sendActionsForControlEvents(EventType::TOUCH_DOWN);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch, Event* event)
{
    (void)event;
    // If the button was disabled or selected mid-drag, the move only drops the highlight and sends
    // no event.
    if (!isEnabled() || !isPushed() || isSelected()) {
        if (isHighlighted())
            setHighlighted(false);
        return;
    }
    const bool inside = isTouchInside(touch);
    // The highlight tracks whether the touch is inside. Crossing in sends DRAG_ENTER, staying in
    // sends DRAG_INSIDE, crossing out sends DRAG_EXIT and staying out sends DRAG_OUTSIDE.
    if (inside && !isHighlighted()) {
        setHighlighted(true);
        sendActionsForControlEvents(EventType::DRAG_ENTER);
    } else if (inside && isHighlighted()) {
        sendActionsForControlEvents(EventType::DRAG_INSIDE);
    } else if (!inside && isHighlighted()) {
        setHighlighted(false);
        sendActionsForControlEvents(EventType::DRAG_EXIT);
    } else {
        sendActionsForControlEvents(EventType::DRAG_OUTSIDE);
    }
}

void ControlButton::onTouchEnded(Touch* touch, Event* event)
{
    (void)event;
    // The pushed flag and the highlight are cleared before the event goes out, so handlers see a
    // released button.
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(isTouchInside(touch) ? EventType::TOUCH_UP_INSIDE : EventType::TOUCH_UP_OUTSIDE);
}

void ControlButton::onTouchCancelled(Touch* touch, Event* event)
{
    (void)touch;
    (void)event;
    _isPushed = false;
    setHighlighted(false);
    sendActionsForControlEvents(EventType::TOUCH_CANCEL);
}

// ---- colour and opacity ----

void ControlButton::setOpacity(uint8_t opacity)
{
    Control::setOpacity(opacity);
    // Opacity and colour go to every stored background, not only the one showing, so switching
    // state keeps the same look.
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->setOpacity(opacity);
}

void ControlButton::setColor(const Color3B& color)
{
    Control::setColor(color);
    for (auto& entry : _backgroundSpriteDispatchTable)
        entry.second->setColor(color);
}

} // namespace engine::extension
