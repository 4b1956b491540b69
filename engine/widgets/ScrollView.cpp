/*
 * Scrolls and zooms content by moving and scaling a container node held as the view's child: the
 * content offset is the container's position and the zoom is its scale. One held touch drags the
 * container in onTouchMoved, two touches pinch it through setZoomScale, and releasing a moved
 * single touch schedules deaccelerateScrolling, which glides on with decay and then springs back
 * through relocateContainer. Non-animated offset changes go through setContentOffset, which clamps
 * when the view does not bounce and tells the delegate. visit wraps the subtree between two render
 * commands that set and then restore the scissor, clipping drawing to getViewRect.
 */
#include "engine/widgets/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/NodeVisibility.h"
#include "engine/2d/events/Touch.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/EngineContext.h"
#include "engine/base/ScopedRetain.h"
#include "engine/platform/Device.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/Renderer.h"

namespace engine::extension {

namespace {

// Only the capacity reserved for held touches; onTouchBegan does not check it.
constexpr size_t kTouchSlots = 5;

float length(const Point& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y);
}

float distance(const Point& a, const Point& b)
{
    return length(a - b);
}

// The overlap of two rectangles; empty (zero) when they do not overlap.
Rect intersection(const Rect& a, const Rect& b)
{
    // Example: (0,0,100,100) and (50,50,100,100) give (50,50,50,50). Rectangles that only touch at
    // an edge pass the test below and give a zero-width or zero-height rectangle, not Rect::ZERO.
    const float x0 = std::max(a.getMinX(), b.getMinX());
    const float y0 = std::max(a.getMinY(), b.getMinY());
    const float x1 = std::min(a.getMaxX(), b.getMaxX());
    const float y1 = std::min(a.getMaxY(), b.getMaxY());
    if (x1 < x0 || y1 < y0)
        return Rect::ZERO;
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool outside(float value, float low, float high)
{
    // Strict on both sides, so a value exactly at either bound counts as inside.
    return value < low || value > high;
}

} // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() = default;

ScrollView* ScrollView::create()
{
    // nothrow new gives null on failure, and the && then skips init.
    auto* view = new (std::nothrow) ScrollView();
    return autoreleaseIfInitialised(view, view && view->init());
}

ScrollView* ScrollView::create(const Size& size, Node* container)
{
    auto* view = new (std::nothrow) ScrollView();
    return autoreleaseIfInitialised(view, view && view->initWithViewSize(size, container));
}

bool ScrollView::init()
{
    // A 200 x 200 window over a container that initWithViewSize makes itself.
    return initWithViewSize(Size(200, 200), nullptr);
}

bool ScrollView::initWithViewSize(const Size& size, Node* container)
{
    if (!Layer::init())
        return false;

    if (!container) {
        // Anchored at its lower-left corner, so the container's position is where the content's
        // lower-left corner sits, which minContainerOffset and maxContainerOffset assume.
        container = Layer::create();
        container->ignoreAnchorPointForPosition(false);
        container->setAnchorPoint(Point(0.0f, 0.0f));
    }
    // Must be set before addChild below: the override passes only _container itself to the layer
    // and sends every other child into the container.
    _container = container;
    setViewSize(size);

    _touchMode = Touch::DispatchMode::ONE_BY_ONE;
    _swallowsTouches = false;
    setTouchEnabled(true);
    _touches.reserve(kTouchSlots);
    _delegate = nullptr;
    _bounceable = true;
    _clippingToBounds = true;
    _direction = Direction::BOTH;
    // (0,0) is maxContainerOffset, so the content starts with its lower-left corner at the view's
    // lower-left corner.
    _container->setPosition(Point(0.0f, 0.0f));
    _touchLength = 0.0f;

    addChild(_container);
    // Equal limits keep every zoom at scale 1 until setMinScale and setMaxScale widen them, since
    // setZoomScale clamps to this range.
    _minScale = _maxScale = 1.0f;
    return true;
}

void ScrollView::setViewSize(const Size& size)
{
    _viewSize = size;
    // Node::setContentSize, not the override, so the window changes and the container keeps its
    // size; the overshoot limits of updateInset are not recomputed here.
    Node::setContentSize(size);
}

void ScrollView::setTouchEnabled(bool enabled)
{
    Layer::setTouchEnabled(enabled);
    if (!enabled)
        forgetTouches();
}

void ScrollView::forgetTouches()
{
    _dragging = false;
    _touchMoved = false;
    _touches.clear();
}

void ScrollView::setVisible(bool visible)
{
    if (!visible)
        forgetTouches();
    Layer::setVisible(visible);
}

void ScrollView::onExit()
{
    forgetTouches();
    Layer::onExit();
}

void ScrollView::updateTweenAction(float value, const std::string& key)
{
    (void)key;
    // The key is ignored: every tweened value is taken as a zoom scale.
    setZoomScale(value);
}

// ---- offsets ----

Point ScrollView::getContentOffset() const
{
    return _container->getPosition();
}

void ScrollView::setContentOffset(const Point& offset, bool animated)
{
    if (animated) {
        // The animated form moves straight to the offset as an action over
        // kAnimatedScrollDuration, without the clamp below.
        setContentOffsetInDuration(offset, kAnimatedScrollDuration);
        return;
    }
    // The delegate may remove this view.
    ScopedRetain hold(this);
    Point target = offset;
    // Example for a view 200 high over content 500 high at scale 1: y may range from -300 to 0, so
    // -400 becomes -300 and 50 becomes 0. Both axes are clamped whatever the direction.
    if (!_bounceable) {
        const Point minOffset = minContainerOffset();
        const Point maxOffset = maxContainerOffset();
        target.x = std::max(minOffset.x, std::min(maxOffset.x, target.x));
        target.y = std::max(minOffset.y, std::min(maxOffset.y, target.y));
    }
    _container->setPosition(target);
    // Every non-animated call reaches the delegate, whether or not the position changed.
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

void ScrollView::setContentOffsetInDuration(const Point& offset, float dt)
{
    // MoveTo carries the container, CallFuncN runs stoppedAnimatedScroll on arrival, and the
    // scheduled performedAnimatedScroll reports each frame in between.
    auto* scroll = MoveTo::create(dt, offset);
    auto* done = CallFuncN::create([this](Node* node) { stoppedAnimatedScroll(node); });
    _container->runAction(Sequence::create(scroll, done));
    schedule(schedule_selector(ScrollView::performedAnimatedScroll));
}

void ScrollView::performedAnimatedScroll(float dt)
{
    (void)dt;
    ScopedRetain hold(this);
    // A drag started during the move ends only the per-frame reports; the MoveTo action itself is
    // not stopped here.
    if (_dragging) {
        unschedule(schedule_selector(ScrollView::performedAnimatedScroll));
        return;
    }
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

void ScrollView::stoppedAnimatedScroll(Node* node)
{
    (void)node;
    ScopedRetain hold(this);
    unschedule(schedule_selector(ScrollView::performedAnimatedScroll));
    if (_delegate)
        _delegate->scrollViewDidScroll(this);
}

Point ScrollView::minContainerOffset() const
{
    // The offset that brings the content's upper-right corner to the view's. Example: view 200 x
    // 200, content 300 x 500 at scale 1 gives (-100, -300). Content smaller than the view gives a
    // positive value, above the maximum.
    const Size& size = _container->getContentSize();
    return Point(_viewSize.width - size.width * _container->getScaleX(),
                 _viewSize.height - size.height * _container->getScaleY());
}

Point ScrollView::maxContainerOffset() const
{
    // The content's lower-left corner goes no further right or up than the view's.
    return Point(0.0f, 0.0f);
}

void ScrollView::relocateContainer(bool animated)
{
    const Point minOffset = minContainerOffset();
    const Point maxOffset = maxContainerOffset();
    const Point old = _container->getPosition();
    Point target = old;
    // Only the axes the view scrolls are pulled back; Direction::NONE leaves both. Max first, then
    // min: content 100 wide in a view 200 wide gives min 100 and max 0, so x ends at 0.
    if (_direction == Direction::BOTH || _direction == Direction::HORIZONTAL) {
        target.x = std::max(target.x, minOffset.x);
        target.x = std::min(target.x, maxOffset.x);
    }
    if (_direction == Direction::BOTH || _direction == Direction::VERTICAL) {
        target.y = std::max(target.y, minOffset.y);
        target.y = std::min(target.y, maxOffset.y);
    }
    // A container already in bounds gets no setContentOffset, so the delegate hears nothing.
    if (target.x != old.x || target.y != old.y)
        setContentOffset(target, animated);
}

void ScrollView::deaccelerateScrolling(float dt)
{
    (void)dt; // the glide slows per frame, whatever the frame's length
    ScopedRetain hold(this); // the delegate hears every step and may remove the view
    if (_dragging) {
        unschedule(schedule_selector(ScrollView::deaccelerateScrolling));
        return;
    }

    // Each step moves by the last drag step kept in _scrollDistance. Example: a release at 20
    // points a frame moves 20, 19, 18.05 and so on, and drops to kStopSpeed after 59 frames, some
    // 380 points in all.
    _container->setPosition(_container->getPosition() + _scrollDistance);
    // A bouncing view may glide past its ends as far as the overshoot limits from updateInset; one
    // that does not bounce stops at the plain bounds, where setContentOffset clamps it.
    const Point maxInset = _bounceable ? _maxInset : maxContainerOffset();
    const Point minInset = _bounceable ? _minInset : minContainerOffset();

    _scrollDistance = _scrollDistance * kDecayPerFrame;
    // The same position, passed through setContentOffset for its clamp and the delegate's report.
    setContentOffset(_container->getPosition());

    const Point pos = _container->getPosition();
    const bool slow = std::fabs(_scrollDistance.x) <= kStopSpeed && std::fabs(_scrollDistance.y) <= kStopSpeed;
    // Reaching a limit on either axis ends the glide, whatever the direction, and
    // relocateContainer then animates the container back inside its bounds.
    const bool atLimit = pos.y >= maxInset.y || pos.y <= minInset.y || pos.x >= maxInset.x || pos.x <= minInset.x;
    if (slow || atLimit) {
        unschedule(schedule_selector(ScrollView::deaccelerateScrolling));
        relocateContainer(true);
    }
}

// ---- zoom ----

void ScrollView::setZoomScale(float scale)
{
    // Compared before clamping, so a request outside the range still runs and settles on the
    // clamped scale.
    if (_container->getScale() == scale)
        return;
    // The delegate hears the zoom before the offset follows it, and may remove the view.
    ScopedRetain hold(this);

    Point centre;
    // Without a pinch the zoom turns about the view's centre in world space; during one, about the
    // midpoint _touchPoint set in onTouchBegan.
    if (_touchLength == 0.0f)
        centre = convertToWorldSpace(Point(_viewSize.width * 0.5f, _viewSize.height * 0.5f));
    else
        centre = _touchPoint;

    // Keeps the content point under the centre in place. Example with view and container at the
    // world origin and scale 1: centre (100,100) is container point (100,100); at scale 2 it lies
    // at world (200,200), so the container shifts by (-100,-100).
    const Point oldCentre = _container->convertToNodeSpace(centre);
    _container->setScale(std::max(_minScale, std::min(_maxScale, scale)));
    const Point newCentre = _container->convertToWorldSpace(oldCentre);
    const Point shift = centre - newCentre;
    if (_delegate)
        _delegate->scrollViewDidZoom(this);
    setContentOffset(_container->getPosition() + shift);
}

float ScrollView::getZoomScale() const
{
    return _container->getScale();
}

// ---- size and children ----

void ScrollView::setContentSize(const Size& size)
{
    // Layer::init may size the layer before _container exists; that size is the view's own.
    if (!_container) {
        // Still initialising as a layer: the view's own size.
        Node::setContentSize(size);
        return;
    }
    _container->setContentSize(size);
    // Example: view 200 x 200, content 200 x 600: offsets run from (0,-400) to (0,0), so _minInset
    // becomes (-40,-440) and _maxInset (40,40).
    updateInset();
}

const Size& ScrollView::getContentSize() const
{
    return _container ? _container->getContentSize() : Node::getContentSize();
}

void ScrollView::updateInset()
{
    const Point maxOffset = maxContainerOffset();
    const Point minOffset = minContainerOffset();
    _maxInset = Point(maxOffset.x + _viewSize.width * kInsetRatio, maxOffset.y + _viewSize.height * kInsetRatio);
    _minInset = Point(minOffset.x - _viewSize.width * kInsetRatio, minOffset.y - _viewSize.height * kInsetRatio);
}

void ScrollView::addChild(Node* child, int localZOrder, int tag)
{
    // Only the container goes into the layer itself; every other child lands in the container and
    // scrolls with it.
    if (child == _container)
        Layer::addChild(child, localZOrder, tag);
    else
        _container->addChild(child, localZOrder, tag);
}

Rect ScrollView::getViewRect() const
{
    // Only scales are gathered from the ancestors; the origin comes from the view's world
    // position.
    Point origin = convertToWorldSpace(Point::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    for (const Node* p = getParent(); p; p = p->getParent()) {
        scaleX *= p->getScaleX();
        scaleY *= p->getScaleY();
    }
    // A mirrored view has its window on the other side of its origin.
    if (scaleX < 0.0f) {
        // Example: a view 200 wide whose scales multiply to -1 has its origin moved left by 200,
        // and its width stays 200.
        origin.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0.0f) {
        origin.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(origin.x, origin.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

// ---- touches ----

bool ScrollView::belowMoveThreshold(float distance) const
{
    GLView* view = EngineContext::get()->getOpenGLView();
    // Points become pixels through the mean scale of the GL view, then inches through the screen
    // DPI. Example at scale 1 and 160 DPI: kMoveInch is 7 points, so a travel of 6 points is still
    // below it.
    const float scale = view ? (view->getScaleX() + view->getScaleY()) / 2.0f : 1.0f;
    const float inches = distance * scale / static_cast<float>(Device::getDPI());
    return std::fabs(inches) < kMoveInch;
}

bool ScrollView::isShown() const
{
    return isShownWithAncestors(this);
}

void ScrollView::releaseTouch(Touch* touch)
{
    // A touch not held is ignored; an empty list afterwards ends the drag either way.
    auto it = _touches.find(touch);
    if (it != _touches.end())
        _touches.erase(it);
    if (_touches.empty()) {
        _dragging = false;
        _touchMoved = false;
    }
}

bool ScrollView::onTouchBegan(Touch* touch, Event* event)
{
    (void)event;
    if (!isShown())
        return false;
    // Refused: a touch while more than two are held, any touch once a drag has moved, or one
    // outside the window. Returning true claims the touch, so its moves and end come back here.
    if (_touches.size() > 2 || _touchMoved || !getViewRect().containsPoint(touch->getLocation()))
        return false;

    if (!_touches.contains(touch))
        _touches.pushBack(touch);

    if (_touches.size() == 1) {
        // A first touch starts a drag from its point in view space and drops any glide speed and
        // pinch length left over.
        _touchPoint = convertTouchToNodeSpace(touch);
        _touchMoved = false;
        _dragging = true;
        _scrollDistance = Point::ZERO;
        _touchLength = 0.0f;
    } else if (_touches.size() == 2) {
        const Point a = convertTouchToNodeSpace(_touches.at(0));
        const Point b = convertTouchToNodeSpace(_touches.at(1));
        // A second touch turns the drag into a pinch: the midpoint becomes the zoom centre, the
        // fingers' distance in container space the length later moves compare with, and _dragging
        // false routes moves to the zoom branch.
        _touchPoint = (a + b) * 0.5f;
        _touchLength = distance(_container->convertTouchToNodeSpace(_touches.at(0)),
                                _container->convertTouchToNodeSpace(_touches.at(1)));
        _dragging = false;
    }
    return true;
}

void ScrollView::onTouchMoved(Touch* touch, Event* event)
{
    (void)event;
    if (!isShown())
        return;
    // The delegate hears the scroll and may remove this view.
    ScopedRetain hold(this);
    if (!_touches.contains(touch))
        return;

    if (_touches.size() == 1 && _dragging) {
        const Point newPoint = convertTouchToNodeSpace(_touches.at(0));
        Point move = newPoint - _touchPoint;

        // Travel along the scrolled axis only, or in both axes for BOTH, measured before the
        // damping below.
        float dis = 0.0f;
        if (_direction == Direction::VERTICAL)
            dis = move.y;
        else if (_direction == Direction::HORIZONTAL)
            dis = move.x;
        else
            dis = length(move);

        // Past an end the content lags behind the finger.
        const Point pos = _container->getPosition();
        const Point minOffset = minContainerOffset();
        const Point maxOffset = maxContainerOffset();
        // Example: a 10-point step taken while the container is already past its bounds on that
        // axis moves it 3.5 points.
        if (_direction != Direction::VERTICAL && outside(pos.x, minOffset.x, maxOffset.x))
            move.x *= kBounceDamping;
        if (_direction != Direction::HORIZONTAL && outside(pos.y, minOffset.y, maxOffset.y))
            move.y *= kBounceDamping;

        if (!_touchMoved && belowMoveThreshold(dis))
            return;
        // The step that passes the threshold only starts the drag, so the content does not jump.
        if (!_touchMoved)
            move = Point::ZERO;

        // Advances even on the step that passes the threshold, so the next step is measured from
        // here, not from where the finger went down.
        _touchPoint = newPoint;
        _touchMoved = true;

        if (_direction == Direction::VERTICAL)
            move = Point(0.0f, move.y);
        else if (_direction == Direction::HORIZONTAL)
            move = Point(move.x, 0.0f);

        // The last step becomes the glide's starting speed per frame if the finger lifts now.
        _scrollDistance = move;
        setContentOffset(_container->getPosition() + move);
    } else if (_touches.size() == 2 && !_dragging) {
        const float len = distance(_container->convertTouchToNodeSpace(_touches.at(0)),
                                   _container->convertTouchToNodeSpace(_touches.at(1)));
        // Two fingers that began on one spot give no scale to compare with.
        if (_touchLength == 0.0f)
            return;
        // Scales by the ratio of the fingers' current distance to the one recorded when the pinch
        // began.
        setZoomScale(getZoomScale() * len / _touchLength);
    }
}

void ScrollView::onTouchEnded(Touch* touch, Event* event)
{
    (void)event;
    // A view hidden (or under a hidden node) since the touch began lets it go, with no glide.
    if (!isShown()) {
        releaseTouch(touch);
        return;
    }
    // Only a one-finger drag past the threshold glides, and only when the lifted touch is the held
    // one; a tap or a pinch ends where it is.
    if (_touches.size() == 1 && _touchMoved && _touches.contains(touch))
        schedule(schedule_selector(ScrollView::deaccelerateScrolling));
    releaseTouch(touch);
}

void ScrollView::onTouchCancelled(Touch* touch, Event* event)
{
    (void)event;
    // A cancelled touch never glides.
    releaseTouch(touch);
}

// ---- drawing ----

void ScrollView::onBeforeDraw()
{
    if (!_clippingToBounds)
        return;
    // Reset each frame so onAfterDraw restores a parent's scissor only when this frame replaced
    // it.
    _scissorRestored = false;
    GLView* view = EngineContext::get()->getOpenGLView();
    if (!view)
        return;
    const Rect frame = getViewRect();
    if (view->isScissorEnabled()) {
        // Inside another clipping view: clip to the overlap of both windows. Windows that do
        // not meet overlap nowhere, and the content shows nowhere.
        _scissorRestored = true;
        // Saved so onAfterDraw can put the parent's rectangle back for the nodes drawn after this
        // view.
        _parentScissorRect = view->getScissorRect();
        const Rect both = intersection(frame, _parentScissorRect);
        view->setScissorInPoints(both.origin.x, both.origin.y, both.size.width, both.size.height);
    } else {
        gles::Enable(GL_SCISSOR_TEST);
        view->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
}

void ScrollView::onAfterDraw()
{
    if (!_clippingToBounds)
        return;
    GLView* view = EngineContext::get()->getOpenGLView();
    if (_scissorRestored) {
        if (view)
            view->setScissorInPoints(_parentScissorRect.origin.x, _parentScissorRect.origin.y,
                                     _parentScissorRect.size.width, _parentScissorRect.size.height);
    } else {
        // No clipping view around this one: the test goes off again so later drawing is not
        // clipped.
        gles::Disable(GL_SCISSOR_TEST);
    }
}

void ScrollView::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // A hidden view skips its whole subtree, and with it both scissor commands.
    if (!isVisible())
        return;

    const bool dirty = updateModelViewTransform(parentTransform, parentTransformUpdated);
    pushModelViewTransform();

    _beforeDrawCommand.init(_globalZOrder);
    _beforeDrawCommand.func = [this] { onBeforeDraw(); };
    // Queued before any child's commands, so the scissor is set when they run; the same command
    // objects are refilled each frame.
    renderer->addCommand(&_beforeDrawCommand);

    size_t i = 0;
    for (; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        // Stops at the first child with a z order of 0 or more, so children behind the view draw
        // before its own draw and the rest after it.
        if (child && child->getLocalZOrder() < 0)
            child->visit(renderer, _modelViewTransform, dirty);
        else
            break;
    }
    draw(renderer, _modelViewTransform, dirty);
    for (; i < _children.size(); ++i) {
        if (Node* child = _children.at(i))
            child->visit(renderer, _modelViewTransform, dirty);
    }

    _afterDrawCommand.init(_globalZOrder);
    _afterDrawCommand.func = [this] { onAfterDraw(); };
    // Queued after the whole subtree, so the scissor is restored once it has drawn.
    renderer->addCommand(&_afterDrawCommand);

    popModelViewTransform();
}

} // namespace engine::extension
