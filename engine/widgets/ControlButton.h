/*
 * Declares the push button built on Control, with per-state maps for titles, title colours, title
 * labels and background sprites, keyed by the State value. needsLayout copies the current state's
 * entries, with NORMAL as the fallback, into _titleLabel, _backgroundSprite, _currentTitle and
 * _currentTitleColor, which the getters then report. The label and background maps own one
 * reference per entry, and the destructor releases them. The zoom, margin and preferred-size
 * settings all feed into that layout.
 */
#pragma once

#include <map>
#include <string>

#include "engine/widgets/Control.h"

namespace engine {
class SpriteFrame;
}

namespace engine::extension {

class Scale9Sprite;

// A push button: per-state titles, title colours, title labels and nine-slice backgrounds,
// sized around its title with margins, and zooming while pressed. A title label is any node;
// one that answers the label protocol shows the state's title.
class ControlButton : public Control
{
public:
    // The tag of the zoom action (the bit pattern 0xCCCB0001).
    static const int kZoomActionTag;

    // Each overload allocates the button and runs one of the init methods below, all of which end
    // in initWithLabelAndBackgroundSprite.
    static ControlButton* create();
    static ControlButton* create(Node* label, Scale9Sprite* backgroundSprite);
    // Makes a system-font label from the title, font name and size, placed over a default
    // background.
    static ControlButton* create(const std::string& title, const std::string& fontName, float fontSize);
    // Uses an empty Arial 30 label over the given sprite.
    static ControlButton* create(Scale9Sprite* sprite);

    ~ControlButton() override;

    // Each state's entry, else the NORMAL one, else empty.
    virtual std::string getTitleForState(State state);
    // An empty title erases the state's entry.
    virtual void setTitleForState(const std::string& title, State state);
    virtual Color3B getTitleColorForState(State state) const;
    virtual void setTitleColorForState(const Color3B& color, State state);
    // Returns the state's label, else NORMAL's, else null; the node is not retained for the
    // caller.
    virtual Node* getTitleLabelForState(State state);
    // Retains the label for the state, hides it and makes it a child at z 1 if it has no parent. A
    // replaced label leaves the button only when no other state holds it.
    virtual void setTitleLabelForState(Node* label, State state);
    virtual void setTitleTTFForState(const std::string& fontName, State state);
    virtual std::string getTitleTTFForState(State state);
    // Resizes, in place, the label that getTitleLabelForState finds, which may be NORMAL's.
    virtual void setTitleTTFSizeForState(float size, State state);
    virtual float getTitleTTFSizeForState(State state);
    virtual void setTitleBMFontForState(const std::string& fntFile, State state);
    virtual std::string getTitleBMFontForState(State state);
    virtual Scale9Sprite* getBackgroundSpriteForState(State state);
    virtual void setBackgroundSpriteForState(Scale9Sprite* sprite, State state);
    virtual void setBackgroundSpriteFrameForState(SpriteFrame* spriteFrame, State state);
    // Horizontal and vertical padding added on each side of the title when the background is sized
    // from the title.
    virtual void setMargins(int marginH, int marginV);

    virtual bool initWithLabelAndBackgroundSprite(Node* label, Scale9Sprite* backgroundSprite);
    virtual bool initWithBackgroundSprite(Scale9Sprite* sprite);
    virtual bool initWithTitleAndFontNameAndFontSize(const std::string& title, const std::string& fontName,
                                                     float fontSize);

    virtual const Color3B& getCurrentTitleColor() const { return _currentTitleColor; }
    virtual Node* getTitleLabel() const { return _titleLabel; }
    // Only swaps the retained current label; the next needsLayout overwrites it from the tables.
    virtual void setTitleLabel(Node* label);
    virtual Scale9Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(Scale9Sprite* sprite);
    virtual const Size& getPreferredSize() const { return _preferredSize; }
    // A zero width and height mean the background is sized from the title; anything else fixes
    // every background's preferred size.
    virtual void setPreferredSize(const Size& size);
    virtual bool getZoomOnTouchDown() const { return _zoomOnTouchDown; }
    // Checked on each highlight change. When it is off, a running zoom is still stopped and the
    // scale stays where it is.
    virtual void setZoomOnTouchDown(bool zoom) { _zoomOnTouchDown = zoom; }
    virtual float getScaleRatio() const { return _scaleRatio; }
    // The scale used while pressed; it has no effect unless zoom is on.
    virtual void setScaleRatio(float ratio) { _scaleRatio = ratio; }
    virtual const Point& getLabelAnchorPoint() const { return _labelAnchorPoint; }
    virtual void setLabelAnchorPoint(const Point& anchorPoint);
    virtual int getVerticalMargin() const { return _marginV; }
    virtual int getHorizontalOrigin() const { return _marginH; }

    const std::string& getCurrentTitle() const { return _currentTitle; }
    // True from an accepted touch-down until that touch ends or is cancelled.
    bool isPushed() const { return _isPushed; }
    // True when the background is sized from the title plus margins, false when a preferred size
    // fixes it.
    bool doesAdjustBackgroundImage() const { return _doesAdjustBackgroundImage; }

    // ---- Control / Node ----
    bool init() override;
    void setEnabled(bool enabled) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void needsLayout() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override { return Control::getOpacity(); }
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override { return Control::getColor(); }

protected:
    ControlButton() = default;

    // Whether some state still holds this node.
    bool holdsTitleLabel(const Node* label) const;
    bool holdsBackgroundSprite(const Scale9Sprite* sprite) const;

    bool _isPushed = false;
    // Stays false until init has set the button up, which keeps needsLayout a no-op before then.
    bool _parentInited = false;
    bool _doesAdjustBackgroundImage = false;
    // The title and colour last chosen by needsLayout for the current state.
    std::string _currentTitle;
    Color3B _currentTitleColor = Color3B::WHITE;
    Node* _titleLabel = nullptr;               // retained
    Scale9Sprite* _backgroundSprite = nullptr; // retained
    Size _preferredSize;
    bool _zoomOnTouchDown = false;
    float _scaleRatio = 1.0f;
    Point _labelAnchorPoint;

    // By state number.
    std::map<int, std::string> _titleDispatchTable;
    std::map<int, Color3B> _titleColorDispatchTable;
    std::map<int, Node*> _titleLabelDispatchTable;                 // each retained
    std::map<int, Scale9Sprite*> _backgroundSpriteDispatchTable;   // each retained

    // Default padding per side: 2 above and below, 8 left and right.
    int _marginV = 2;
    int _marginH = 8;
};

} // namespace engine::extension
