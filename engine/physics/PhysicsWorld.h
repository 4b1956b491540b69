#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Vector.h"
#include "engine/physics/PhysicsBody.h"

namespace engine {

class PhysicsContact;
class PhysicsShape;
class PhysicsWorldInfo;
class Ref;
class Scene;

// The simulation of one scene: steps the library space once per update-rate frames, writes the
// bodies back to their nodes and turns the library's collision callbacks into contact events
// on the scene's event dispatcher. Changes asked for while the space is locked (inside a step,
// so from any contact callback) wait until the step is over.
class PhysicsWorld
{
public:
    // Null when the library refuses the space.
    static PhysicsWorld* construct(Scene& scene);
    virtual ~PhysicsWorld();

    virtual void removeBody(PhysicsBody* body);
    virtual void removeBody(int tag);
    virtual void removeAllBodies();
    virtual void addBody(PhysicsBody* body);
    virtual void addShape(PhysicsShape* shape);
    virtual void removeShape(PhysicsShape* shape);
    virtual void update(float delta);
    // Nothing turns debug drawing on; the slot stays for it.
    virtual void debugDraw();
    virtual bool collisionBeginCallback(PhysicsContact& contact);
    virtual bool collisionPreSolveCallback(PhysicsContact& contact);
    virtual void collisionPostSolveCallback(PhysicsContact& contact);
    virtual void collisionSeparateCallback(PhysicsContact& contact);
    virtual void doAddBody(PhysicsBody* body);
    virtual void doRemoveBody(PhysicsBody* body);
    virtual void addBodyOrDelay(PhysicsBody* body);
    virtual void removeBodyOrDelay(PhysicsBody* body);
    virtual void updateBodies();

    void setGravity(const Point& gravity);
    const Point& getGravity() const { return _gravity; }
    Scene& getScene() const { return *_scene; }
    const Vector<PhysicsBody*>& getAllBodies() const { return _bodies; }
    PhysicsBody* getBody(int tag) const;
    void setSpeed(float speed) { _speed = speed; }
    float getSpeed() const { return _speed; }
    // Frames per step; below 1 is ignored.
    void setUpdateRate(int rate);
    int getUpdateRate() const { return _updateRate; }

    PhysicsWorldInfo* getWorldInfo() const { return _info; }
    // Runs `change` now, or once the current step is over when the space is locked; `keepAlive`
    // (may be null) is retained until then.
    void runWhenUnlocked(Ref* keepAlive, std::function<void()> change);
    // Whether contacts that end because their shapes leave the space go unreported now.
    bool isTearingDown() const { return _tearingDown; }

protected:
    PhysicsWorld();
    bool init(Scene& scene);
    // The changes that waited for the end of a step.
    void runDeferredChanges();

    Point _gravity = Point(0.0f, -98.0f);
    float _speed = 1.0f;
    int _updateRate = 1;
    int _updateRateCount = 0;
    float _updateTime = 0.0f;
    PhysicsWorldInfo* _info = nullptr;
    Vector<PhysicsBody*> _bodies;
    Scene* _scene = nullptr; // not retained: the scene owns the world
    bool _delayDirty = false;
    Vector<PhysicsBody*> _delayAddBodies;
    Vector<PhysicsBody*> _delayRemoveBodies;
    std::vector<std::pair<Ref*, std::function<void()>>> _deferredChanges;
    bool _tearingDown = false;

private:
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
};

} // namespace engine
