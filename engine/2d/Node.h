#pragma once

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "engine/base/AffineTransform.h"
#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Types.h"
#include "engine/base/Vector.h"

namespace engine {

class Action;
class ActionManager;
class ComponentContainer;
class Component;
class EventDispatcher;
class GLProgram;
class PhysicsBody;
class Renderer;
class Scene;
class Touch;

// The element of the scene graph: a transform relative to its parent, ordered children,
// colour and opacity that may cascade to the children, and the hooks that the director's
// scheduler and event dispatcher drive while the node is on stage.
class Node : public Ref
{
public:
    static const int INVALID_TAG = -1;

    // Stamps the order of arrival: ties among siblings of equal local z go to the earlier one.
    static int s_globalOrderOfArrival;

    static Node* create();

    ~Node() override;
    virtual std::string getDescription() const;

    // ---- z order ----
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder) { setLocalZOrder(localZOrder); }
    // Stores the local z without telling the parent or the dispatcher.
    virtual void _setLocalZOrder(int z) { _localZOrder = z; }
    virtual int getLocalZOrder() const { return _localZOrder; }
    virtual int getZOrder() const { return getLocalZOrder(); }
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const { return _globalZOrder; }

    // ---- scale ----
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const { return _scaleX; }
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const { return _scaleY; }
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const { return _scaleZ; }
    virtual void setScale(float scale);
    virtual float getScale() const { return _scaleX; }
    virtual void setScale(float scaleX, float scaleY);

    // ---- position ----
    virtual void setPosition(const Point& position);
    virtual const Point& getPosition() const { return _position; }
    virtual void setPosition(float x, float y);
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const { return _position.x; }
    virtual void setPositionY(float y);
    virtual float getPositionY() const { return _position.y; }
    virtual void setPosition3D(const glm::vec3& position);
    virtual glm::vec3 getPosition3D() const;
    virtual void setPositionZ(float positionZ);
    virtual void setVertexZ(float vertexZ) { setPositionZ(vertexZ); }
    virtual float getPositionZ() const { return _positionZ; }
    virtual float getVertexZ() const { return getPositionZ(); }

    // ---- skew, anchor, size, visibility ----
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const { return _skewX; }
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const { return _skewY; }
    virtual void setAnchorPoint(const Point& anchorPoint);
    virtual const Point& getAnchorPoint() const { return _anchorPoint; }
    virtual const Point& getAnchorPointInPoints() const { return _anchorPointInPoints; }
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const { return _contentSize; }
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }

    // ---- rotation (degrees; positive turns clockwise) ----
    virtual void setRotation(float rotation);
    virtual float getRotation() const { return _rotationZ_X; }
    virtual void setRotation3D(const glm::vec3& rotation);
    virtual glm::vec3 getRotation3D() const;
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationX(float rotationX) { setRotationSkewX(rotationX); }
    virtual float getRotationSkewX() const { return _rotationZ_X; }
    virtual float getRotationX() const { return getRotationSkewX(); }
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationY(float rotationY) { setRotationSkewY(rotationY); }
    virtual float getRotationSkewY() const { return _rotationZ_Y; }
    virtual float getRotationY() const { return getRotationSkewY(); }

    // When set, the position names the lower-left corner instead of the anchor point.
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }

    // ---- children ----
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual Node* getChildByTag(int tag) const;
    virtual Vector<Node*>& getChildren() { return _children; }
    virtual const Vector<Node*>& getChildren() const { return _children; }
    virtual size_t getChildrenCount() const { return _children.size(); }
    virtual void setParent(Node* parent) { _parent = parent; }
    virtual Node* getParent() { return _parent; }
    virtual const Node* getParent() const { return _parent; }
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void reorderChild(Node* child, int localZOrder);
    virtual void sortAllChildren();

    // ---- tag, user data, program ----
    virtual int getTag() const { return _tag; }
    virtual void setTag(int tag) { _tag = tag; }
    virtual void* getUserData() { return _userData; }
    virtual const void* getUserData() const { return _userData; }
    virtual void setUserData(void* userData) { _userData = userData; }
    virtual Ref* getUserObject() { return _userObject; }
    virtual const Ref* getUserObject() const { return _userObject; }
    virtual void setUserObject(Ref* userObject);
    virtual GLProgram* getShaderProgram() { return _shaderProgram; }
    virtual const GLProgram* getShaderProgram() const { return _shaderProgram; }
    virtual void setShaderProgram(GLProgram* program);
    virtual bool isRunning() const { return _running; }

    // ---- stage lifecycle ----
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    virtual void cleanup();

    // ---- drawing ----
    virtual void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated);
    virtual void draw();
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated);
    virtual void visit();
    virtual Scene* getScene();
    virtual Rect getBoundingBox() const;
    virtual Rect boundingBox() const { return getBoundingBox(); }

    // ---- services ----
    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager() { return _actionManager; }
    virtual const ActionManager* getActionManager() const { return _actionManager; }
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler() { return _scheduler; }
    virtual const Scheduler* getScheduler() const { return _scheduler; }
    virtual void update(float delta);
    virtual void updateTransform();

    // ---- transforms ----
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual AffineTransform nodeToParentTransform() const { return getNodeToParentAffineTransform(); }
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual AffineTransform parentToNodeTransform() const { return getParentToNodeAffineTransform(); }
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual AffineTransform nodeToWorldTransform() const { return getNodeToWorldAffineTransform(); }
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    virtual AffineTransform worldToNodeTransform() const { return getWorldToNodeAffineTransform(); }

    // ---- components ----
    virtual bool addComponent(Component* component);
    virtual bool removeComponent(const std::string& name);
    virtual void removeAllComponents();

    // ---- opacity and colour ----
    virtual uint8_t getOpacity() const { return _realOpacity; }
    virtual uint8_t getDisplayedOpacity() const { return _displayedOpacity; }
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const { return _cascadeOpacityEnabled; }
    virtual void setCascadeOpacityEnabled(bool enabled);
    virtual const Color3B& getColor() const { return _realColor; }
    virtual const Color3B& getDisplayedColor() const { return _displayedColor; }
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const { return _cascadeColorEnabled; }
    virtual void setCascadeColorEnabled(bool enabled);
    virtual void setOpacityModifyRGB(bool) {}
    virtual bool isOpacityModifyRGB() const { return false; }

    virtual bool init() { return true; }
    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    // Drawables refresh their vertex colours here.
    virtual void updateColor() {}

    // ---- non-virtual helpers ----
    // The node keeps a reference to its body, moves it with itself and takes the simulated
    // position and rotation back after each world step.
    void setPhysicsBody(PhysicsBody* body);
    PhysicsBody* getPhysicsBody() const { return _physicsBody; }

    void setOrderOfArrival(int orderOfArrival) { _orderOfArrival = orderOfArrival; }
    int getOrderOfArrival() const { return _orderOfArrival; }

    Point convertToWorldSpace(const Point& nodePoint) const;
    Point convertToNodeSpace(const Point& worldPoint) const;
    Point convertTouchToNodeSpace(Touch* touch) const;

    // The parent matrix times this node's local matrix.
    Mat4 transform(const Mat4& parentTransform);

    // The model-view matrix of the last visit.
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }

    // Timers, per-frame updates, actions and listeners of this node only (not its children).
    void pause();
    void resume();

    // Actions on this node; they wait while the node is not running.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag);

    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void unschedule(SEL_SCHEDULE selector);

protected:
    Node();

    // Detaches the child at `index` (exit, cleanup, parent cleared) and releases it.
    void detachChild(Node* child, size_t index, bool doCleanup);
    void insertChild(Node* child, int z);
    // The bodies of `node` and of all its descendants leave their worlds.
    static void removeSubtreeBodiesFromWorld(Node* node);
    // Sets the three flags that make the next visit rebuild the matrices.
    void markTransformDirty();
    // Recomputes the model-view when this node's or an ancestor's transform changed since the
    // last visit; returns whether it did.
    bool updateModelViewTransform(const Mat4& parentTransform, bool parentTransformUpdated);
    // Around a visit's drawing: the model-view on the matrix stack, for code that reads it there.
    void pushModelViewTransform() const;
    static void popModelViewTransform();

    float _rotationX = 0.0f;
    float _rotationY = 0.0f;
    float _rotationZ_X = 0.0f; // turns the node's Y axis
    float _rotationZ_Y = 0.0f; // turns the node's X axis
    float _scaleX = 1.0f;
    float _scaleY = 1.0f;
    float _scaleZ = 1.0f;
    Point _position;
    float _positionZ = 0.0f;
    float _skewX = 0.0f;
    float _skewY = 0.0f;
    Point _anchorPointInPoints;
    Point _anchorPoint;
    Size _contentSize;

    Mat4 _modelViewTransform = Mat4(1.0f);
    mutable Mat4 _transform = Mat4(1.0f);
    mutable bool _transformDirty = true;
    mutable Mat4 _inverse = Mat4(1.0f);
    mutable bool _inverseDirty = true;
    Mat4 _additionalTransform = Mat4(1.0f);
    bool _useAdditionalTransform = false;
    bool _transformUpdated = true;

    int _localZOrder = 0;
    float _globalZOrder = 0.0f;

    Vector<Node*> _children;
    Node* _parent = nullptr; // not retained
    int _tag = INVALID_TAG;
    std::string _name;
    void* _userData = nullptr;
    Ref* _userObject = nullptr;
    GLProgram* _shaderProgram = nullptr;
    int _orderOfArrival = 0;

    Scheduler* _scheduler = nullptr;
    ActionManager* _actionManager = nullptr;
    EventDispatcher* _eventDispatcher = nullptr;

    bool _running = false;
    bool _visible = true;
    bool _ignoreAnchorPointForPosition = false;
    bool _reorderChildDirty = false;
    bool _isTransitionFinished = false;

    ComponentContainer* _componentContainer = nullptr;
    PhysicsBody* _physicsBody = nullptr;

    uint8_t _displayedOpacity = 255;
    uint8_t _realOpacity = 255;
    Color3B _displayedColor = Color3B::WHITE;
    Color3B _realColor = Color3B::WHITE;
    bool _cascadeColorEnabled = false;
    bool _cascadeOpacityEnabled = false;

private:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

} // namespace engine
