#pragma once

#include "engine/2d/actions/ActionInterval.h"
#include "engine/base/Geometry.h"

namespace engine {

// Moves a node by a delta. Changes made to the node's position by others while it runs are
// kept, so several moves on one node add up.
class MoveBy : public ActionInterval
{
public:
    static MoveBy* create(float d, const Point& delta);

    MoveBy* clone() const override;
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveBy() = default;
    bool initWithDuration(float d, const Point& delta);

    Point _positionDelta;
    Point _startPosition;
    Point _previousPosition;
};

// Moves a node to a point; the delta is measured when the action starts.
class MoveTo : public MoveBy
{
public:
    static MoveTo* create(float d, const Point& end);

    MoveTo* clone() const override;
    // A move back by the delta of the last start (zero before the first).
    MoveBy* reverse() const override;
    void startWithTarget(Node* target) override;

protected:
    MoveTo() = default;
    bool initWithDuration(float d, const Point& end);

    Point _endPosition;
};

// Turns a node's rotation-skew angles (degrees) by deltas.
class RotateBy : public ActionInterval
{
public:
    static RotateBy* create(float d, float deltaAngle);
    static RotateBy* create(float d, float deltaAngleX, float deltaAngleY);

    RotateBy* clone() const override;
    RotateBy* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateBy() = default;
    bool initWithDuration(float d, float deltaAngleX, float deltaAngleY);

    float _deltaAngleX = 0.0f;
    float _startAngleX = 0.0f;
    float _deltaAngleY = 0.0f;
    float _startAngleY = 0.0f;
};

// Scales a node to an end scale on all three axes.
class ScaleTo : public ActionInterval
{
public:
    static ScaleTo* create(float d, float s);

    ScaleTo* clone() const override;
    // Not reversible: null.
    ScaleTo* reverse() const override;
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ScaleTo() = default;
    bool initWithDuration(float d, float sx, float sy, float sz);

    float _startScaleX = 1.0f;
    float _startScaleY = 1.0f;
    float _startScaleZ = 1.0f;
    float _endScaleX = 1.0f;
    float _endScaleY = 1.0f;
    float _endScaleZ = 1.0f;
    float _deltaX = 0.0f;
    float _deltaY = 0.0f;
    float _deltaZ = 0.0f;
};

} // namespace engine
