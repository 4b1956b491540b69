#pragma once

#include <vector>

#include "engine/2d/Layer.h"
#include "engine/base/Geometry.h"
#include "engine/base/Vector.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/widgets/ActionTweenDelegate.h"

namespace engine {
class Renderer;
class Touch;
class Event;
} // namespace engine

namespace engine::extension {

class ScrollView;

// Hears the scroll view's offset and zoom changes.
class ScrollViewDelegate
{
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView* view) {}
    virtual void scrollViewDidZoom(ScrollView* view) {}
};

// A clipped window of a fixed view size onto a movable container: one finger drags it, a
// release glides on with decay, the ends can be overshot and spring back, two fingers zoom.
class ScrollView : public Layer, public ActionTweenDelegate
{
public:
    enum class Direction
    {
        NONE = -1,
        HORIZONTAL = 0,
        VERTICAL = 1,
        BOTH = 2,
    };

    // How far a finger must travel before the content follows it.
    static constexpr float kMoveInch = 7.0f / 160.0f;
    // The glide keeps this share of its speed each frame, and stops below 1 point a frame.
    static constexpr float kDecayPerFrame = 0.95f;
    static constexpr float kStopSpeed = 1.0f;
    // How far past its ends the container may be dragged, as a share of the view size.
    static constexpr float kInsetRatio = 0.2f;
    // Past the ends the content follows the finger at this share of its speed.
    static constexpr float kBounceDamping = 0.35f;
    static constexpr float kAnimatedScrollDuration = 0.15f;

    static ScrollView* create();
    static ScrollView* create(const Size& size, Node* container = nullptr);

    ~ScrollView() override;

    bool init() override;
    virtual bool initWithViewSize(const Size& size, Node* container = nullptr);

    virtual void setDirection(Direction direction) { _direction = direction; }
    Direction getDirection() const { return _direction; }

    // Zooming by a tween sets the scale.
    void updateTweenAction(float value, const std::string& key) override;

    // The container's position. Out of bounds offsets are clamped unless the view bounces.
    void setContentOffset(const Point& offset, bool animated = false);
    Point getContentOffset() const;
    void setContentOffsetInDuration(const Point& offset, float dt);

    // The delegate hears the zoom, then the scroll that keeps the centre in place.
    void setZoomScale(float scale);
    float getZoomScale() const;
    void setMinScale(float minScale) { _minScale = minScale; }
    void setMaxScale(float maxScale) { _maxScale = maxScale; }

    Point minContainerOffset() const;
    Point maxContainerOffset() const;

    // The view's window in world space, scaled with the view and its ancestors.
    Rect getViewRect() const;

    // Touches arrive one by one and are never swallowed; off forgets any drag in progress.
    void setTouchEnabled(bool enabled);

    Node* getContainer() const { return _container; }
    const Size& getViewSize() const { return _viewSize; }
    void setViewSize(const Size& size);
    bool isDragging() const { return _dragging; }
    bool isTouchMoved() const { return _touchMoved; }
    bool isBounceable() const { return _bounceable; }
    void setBounceable(bool bounceable) { _bounceable = bounceable; }
    bool isClippingToBounds() const { return _clippingToBounds; }
    void setClippingToBounds(bool clipping) { _clippingToBounds = clipping; }
    ScrollViewDelegate* getDelegate() const { return _delegate; }
    void setDelegate(ScrollViewDelegate* delegate) { _delegate = delegate; }
    const Point& getMaxInset() const { return _maxInset; }
    const Point& getMinInset() const { return _minInset; }
    const Point& getScrollDistance() const { return _scrollDistance; }
    size_t getTouchCount() const { return _touches.size(); }

    // ---- Layer / Node ----
    // Leaving the stage ends every touch held: their ends will not reach the view.
    void onExit() override;
    // Hiding lets the held touches go, as leaving the stage does: a hidden view ignores their
    // ends, which would otherwise leave them held.
    void setVisible(bool visible) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    // Sizes and children are the container's; the container itself goes into the view.
    void setContentSize(const Size& size) override;
    const Size& getContentSize() const override;
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override;
    using Node::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;

protected:
    ScrollView();

    // Whether a finger's travel of `distance` points is still below the move threshold.
    bool belowMoveThreshold(float distance) const;
    void relocateContainer(bool animated);
    void deaccelerateScrolling(float dt);
    void performedAnimatedScroll(float dt);
    void stoppedAnimatedScroll(Node* node);
    void updateInset();
    void onBeforeDraw();
    void onAfterDraw();
    // Drops the touches held and ends the drag they made.
    virtual void forgetTouches();
    // Seen by the player: the view and every ancestor are visible. A view that is not seen
    // takes no touch, and lets go of those it holds when they end.
    bool isShown() const;
    // Lets go of one touch; the drag ends with the last.
    void releaseTouch(Touch* touch);

    ScrollViewDelegate* _delegate = nullptr; // not retained
    Direction _direction = Direction::BOTH;
    bool _dragging = false;
    Node* _container = nullptr; // a child of the view
    bool _touchMoved = false;
    Point _maxInset;
    Point _minInset;
    bool _bounceable = true;
    bool _clippingToBounds = true;
    Point _scrollDistance;
    Point _touchPoint;
    float _touchLength = 0.0f;
    Vector<Touch*> _touches; // held (retained) between their began and ended or cancelled
    Size _viewSize;
    float _minScale = 1.0f;
    float _maxScale = 1.0f;
    Rect _parentScissorRect;
    bool _scissorRestored = false;
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace engine::extension
