#pragma once

#include <vector>

#include <chipmunk/chipmunk.h>

namespace engine {

class PhysicsShape;

// The library shapes of one engine shape, all hung on one library body, and the map through
// which the collision callbacks find the engine shape of a library shape.
class PhysicsShapeInfo
{
public:
    explicit PhysicsShapeInfo(PhysicsShape* shape);
    // Frees the library shapes and forgets them in the map.
    ~PhysicsShapeInfo();

    // Takes ownership: the shape hangs on this info's body and gets its group.
    void add(cpShape* shape);
    // `body` null means the shared static body. A library shape still in a space keeps its old
    // body until it has left the space (`applyBody`): the library forbids the change there.
    void setBody(cpBody* body);
    void applyBody();
    void setGroup(int group);

    cpBody* getBody() const { return _body; }
    int getGroup() const { return _group; }
    PhysicsShape* getShape() const { return _shape; }
    const std::vector<cpShape*>& getShapes() const { return _shapes; }

    static PhysicsShapeInfo* find(cpShape* shape);
    // Holds the library shapes of engine shapes that belong to no body; never freed.
    static cpBody* getSharedBody();

private:
    PhysicsShapeInfo(const PhysicsShapeInfo&) = delete;
    PhysicsShapeInfo& operator=(const PhysicsShapeInfo&) = delete;

    std::vector<cpShape*> _shapes;
    PhysicsShape* _shape; // the owner
    cpBody* _body;
    int _group = 0;
};

} // namespace engine
