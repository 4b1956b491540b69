#pragma once

#include <GLES2/gl2.h>

#include "engine/2d/Node.h"
#include "engine/base/Geometry.h"
#include "engine/base/Types.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

// One vertex of the draw node: position, colour and a texture coordinate whose length tells
// the shader how far the fragment lies towards the shape's rounded edge (1 at the edge).
struct V2F_C4B_T2F
{
    GLfloat x = 0.0f;
    GLfloat y = 0.0f;
    Color4B color;
    GLfloat u = 0.0f;
    GLfloat v = 0.0f;
};

static_assert(sizeof(V2F_C4B_T2F) == 20, "vertex layout fed to GL");

// Dots, thick segments and filled polygons with outlines, kept as triangles in a growable
// vertex array and drawn with one custom command.
class DrawNode : public Node
{
public:
    // Vertices a new node has room for.
    static constexpr int DEFAULT_CAPACITY = 512;

    static DrawNode* create();

    ~DrawNode() override;
    bool init() override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    using Node::draw;

    // A disc of `radius` around `position` (two triangles).
    void drawDot(const Point& position, float radius, const Color4F& color);
    // A segment `radius` thick on each side with rounded ends (six triangles).
    void drawSegment(const Point& from, const Point& to, float radius, const Color4F& color);
    // A filled polygon; with a visible border of `borderWidth` on each side of its edges.
    void drawPolygon(const Point* vertices, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    // Forgets every shape; the capacity stays.
    void clear();

    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }

    int getCapacity() const { return _bufferCapacity; }
    int getVertexCount() const { return _bufferCount; }
    const V2F_C4B_T2F* getVertices() const { return _buffer; }

protected:
    DrawNode();

    // Room for `count` more vertices; false (nothing changed) when the buffer cannot grow.
    bool ensureCapacity(int count);
    // Runs at render time.
    void onDraw(Renderer* renderer, const Mat4& transform, bool transformUpdated);

    GLuint _vao = 0;
    GLuint _vbo = 0;
    int _bufferCapacity = 0;
    int _bufferCount = 0;
    V2F_C4B_T2F* _buffer = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _customCommand;
    bool _dirty = false;
};

} // namespace engine
