/*
 * Maps between surface pixels and design units, and turns platform touch arrays into touch events.
 * Scales and viewport are computed by updateDesignResolutionSize and then used by the GL viewport
 * and scissor setters and by touch conversion. Touch slots live in file-level tables shared by all
 * views: a begin takes a free slot and allocates a Touch, a move updates it, and an end or cancel
 * dispatches it, then frees the slot and releases the Touch.
 */
#include "engine/platform/GLViewProtocol.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "engine/base/EngineContext.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventTouch.h"
#include "engine/2d/events/Touch.h"

namespace engine {

namespace {

// The touch-slot table, shared by every GL view of the process.
unsigned int s_indexBitsUsed = 0;
// Slot i holds a Touch owned here from its begin until it is released after its end or cancel; bit
// i of s_indexBitsUsed is set while the slot is taken.
Touch* s_touches[GLViewProtocol::kMaxTouches] = {};
// Platform touch id to slot; an id is here only while its slot holds a touch.
std::map<intptr_t, int> s_touchIdReorderMap;

int getUnusedIndex()
{
    // Lowest free slot first: with slots 0 and 2 taken, the next finger gets 1.
    for (int i = 0; i < GLViewProtocol::kMaxTouches; ++i) {
        if (!(s_indexBitsUsed & (1u << i))) {
            s_indexBitsUsed |= 1u << i;
            return i;
        }
    }
    return -1;
}

void removeUsedIndexBit(int index)
{
    if (index >= 0 && index < GLViewProtocol::kMaxTouches)
        s_indexBitsUsed &= ~(1u << index);
}

// The slot of a finger that began in a view and has not ended; -1 for any other finger.
int trackedSlot(intptr_t id)
{
    auto it = s_touchIdReorderMap.find(id);
    return it != s_touchIdReorderMap.end() && s_touches[it->second] ? it->second : -1;
}

void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
{
    EventTouch event;
    event.setEventCode(code);
    event.setTouches(touches);
    EngineContext::get()->getEventDispatcher()->dispatchEvent(&event);
}

} // namespace

GLViewProtocol::GLViewProtocol() = default;

GLViewProtocol::~GLViewProtocol() = default;

void GLViewProtocol::setFrameSize(float width, float height)
{
    _designResolutionSize = _screenSize = Size(width, height);
}

void GLViewProtocol::resizeFrame(float width, float height)
{
    _screenSize = Size(width, height);
    if (_requestedDesignSize.width > 0 && _requestedDesignSize.height > 0)
        setDesignResolutionSize(_requestedDesignSize.width, _requestedDesignSize.height, _resolutionPolicy);
    else
        _designResolutionSize = _screenSize;
}

void GLViewProtocol::setDesignResolutionSize(float width, float height, ResolutionPolicy policy)
{
    // A zero width or height is ignored and leaves the previous design size, policy and scales in
    // place.
    if (width == 0.0f || height == 0.0f)
        return;
    _designResolutionSize = Size(width, height);
    _requestedDesignSize = _designResolutionSize;
    _resolutionPolicy = policy;
    updateDesignResolutionSize();
}

void GLViewProtocol::updateDesignResolutionSize()
{
    if (_screenSize.width <= 0 || _screenSize.height <= 0 || _designResolutionSize.width <= 0 ||
        _designResolutionSize.height <= 0)
        return;

    _scaleX = _screenSize.width / _designResolutionSize.width;
    _scaleY = _screenSize.height / _designResolutionSize.height;

    // Example, 1920x1080 frame and 960x640 design: raw scales 2 and 1.6875; SHOW_ALL takes 1.6875
    // for a 1620x1080 viewport at x 150, NO_BORDER takes 2 for 1920x1280 at y -100, FIXED_HEIGHT
    // keeps 1.6875 and widens the design to ceil(1137.8) = 1138; EXACT_FIT and UNKNOWN keep both
    // raw scales.
    switch (_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER:
        _scaleX = _scaleY = std::max(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        _scaleX = _scaleY = std::min(_scaleX, _scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        _scaleX = _scaleY;
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        _scaleY = _scaleX;
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
        break;
    default:
        break;
    }

    // The viewport is the scaled design box centred on the frame; its origin is negative when the
    // design overflows the frame.
    float viewPortW = _designResolutionSize.width * _scaleX;
    float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2, viewPortW,
                          viewPortH);

    EngineContext::get()->onDesignResolutionChanged();
}

Size GLViewProtocol::getVisibleSize() const
{
    // Under NO_BORDER part of the design is cut off, so the visible part is the frame in design
    // units: 960x540 in the example above, with the origin at (0, 50).
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    return _designResolutionSize;
}

Point GLViewProtocol::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
        return Point((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                     (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    return Point::ZERO;
}

Rect GLViewProtocol::getVisibleRect() const
{
    Point origin = getVisibleOrigin();
    Size size = getVisibleSize();
    return Rect(origin.x, origin.y, size.width, size.height);
}

void GLViewProtocol::setViewPortInPoints(float x, float y, float w, float h)
{
    // Design units to surface pixels: scale, then shift by the viewport origin.
    glViewport(static_cast<GLint>(x * _scaleX + _viewPortRect.origin.x),
               static_cast<GLint>(y * _scaleY + _viewPortRect.origin.y), static_cast<GLsizei>(w * _scaleX),
               static_cast<GLsizei>(h * _scaleY));
}

void GLViewProtocol::setScissorInPoints(float x, float y, float w, float h)
{
    glScissor(static_cast<GLint>(x * _scaleX + _viewPortRect.origin.x),
              static_cast<GLint>(y * _scaleY + _viewPortRect.origin.y), static_cast<GLsizei>(w * _scaleX),
              static_cast<GLsizei>(h * _scaleY));
}

bool GLViewProtocol::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

Rect GLViewProtocol::getScissorRect()
{
    GLfloat params[4] = {};
    glGetFloatv(GL_SCISSOR_BOX, params);
    // The inverse of setScissorInPoints, up to the integer rounding of the GL values.
    return Rect((params[0] - _viewPortRect.origin.x) / _scaleX, (params[1] - _viewPortRect.origin.y) / _scaleY,
                params[2] / _scaleX, params[3] / _scaleY);
}

void GLViewProtocol::setTouchPoint(Touch* touch, int slot, float x, float y) const
{
    // For example at scale 2 with the viewport origin at y -100, pixel y 300 becomes design y 200.
    touch->setTouchInfo(slot, (x - _viewPortRect.origin.x) / _scaleX, (y - _viewPortRect.origin.y) / _scaleY);
}

void GLViewProtocol::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    touches.reserve(kMaxTouches);
    for (int i = 0; i < num; ++i) {
        // An id that is already down is not begun twice.
        if (s_touchIdReorderMap.count(ids[i]))
            continue;
        int slot = getUnusedIndex();
        if (slot < 0)
            continue; // five fingers are down: this one is never seen, nor its moves and end
        Touch* touch = s_touches[slot] = new Touch();
        setTouchPoint(touch, slot, xs[i], ys[i]);
        s_touchIdReorderMap[ids[i]] = slot;
        touches.push_back(touch);
    }
    if (!touches.empty())
        dispatchTouches(EventTouch::EventCode::BEGAN, touches);
}

void GLViewProtocol::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTrackedTouches(static_cast<int>(EventTouch::EventCode::MOVED), false, num, ids, xs, ys);
}

// Ids that never began, or whose begin found no slot, are dropped here, so an unmatched move or
// end dispatches nothing.
void GLViewProtocol::handleTrackedTouches(int eventCode, bool lifted, int num, intptr_t ids[], float xs[], float ys[])
{
    std::vector<Touch*> touches;
    touches.reserve(kMaxTouches);
    for (int i = 0; i < num; ++i) {
        const int slot = trackedSlot(ids[i]);
        if (slot < 0)
            continue;
        Touch* touch = s_touches[slot];
        setTouchPoint(touch, slot, xs[i], ys[i]);
        touches.push_back(touch);
        if (lifted) {
            // Slot and id are freed before dispatch, so a listener calling trackedTouchCount
            // already sees this touch gone.
            s_touches[slot] = nullptr;
            removeUsedIndexBit(slot);
            s_touchIdReorderMap.erase(ids[i]);
        }
    }
    if (touches.empty())
        return;
    dispatchTouches(static_cast<EventTouch::EventCode>(eventCode), touches);
    // Released only after dispatch so listeners still get live touches.
    if (lifted) {
        for (Touch* t : touches)
            t->release();
    }
}

void GLViewProtocol::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTrackedTouches(static_cast<int>(EventTouch::EventCode::ENDED), true, num, ids, xs, ys);
}

void GLViewProtocol::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTrackedTouches(static_cast<int>(EventTouch::EventCode::CANCELLED), true, num, ids, xs, ys);
}

void GLViewProtocol::cancelAllTouches()
{
    std::vector<intptr_t> ids;
    std::vector<float> xs, ys;
    // Ids are collected first because handleTouchesCancel erases entries from the map being
    // walked.
    for (const auto& [id, slot] : s_touchIdReorderMap) {
        Touch* t = s_touches[slot];
        if (!t)
            continue;
        // At the last known point, in surface pixels.
        Point p = t->getLocationInView();
        ids.push_back(id);
        // The inverse of setTouchPoint, so the cancel reports the last known point rather than a
        // shifted one.
        xs.push_back(p.x * _scaleX + _viewPortRect.origin.x);
        ys.push_back(p.y * _scaleY + _viewPortRect.origin.y);
    }
    if (!ids.empty())
        handleTouchesCancel(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
}

int GLViewProtocol::trackedTouchCount()
{
    // Counts touches of every view, since the table is shared.
    return static_cast<int>(s_touchIdReorderMap.size());
}

} // namespace engine
