/*
 * Turns dots, segments and polygons into triangles appended to a growable client-side vertex
 * array, and draws the whole array in one GL call at render time. Each drawing call first asks
 * ensureCapacity for room, writes its vertices at _bufferCount and sets _dirty. onDraw then
 * uploads the array to the vertex buffer only when it is dirty. Where shareable vertex-array
 * objects are supported, init records the attribute layout once in a VAO; otherwise onDraw sets
 * the attribute pointers on every draw.
 */
#include "engine/2d/DrawNode.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/Configuration.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"

namespace engine {

namespace {

Point perpendicularUnit(const Point& v)
{
    // Rotates a quarter turn anticlockwise and normalises: (3, 4) gives (-0.8, 0.6), and a zero
    // vector gives (1, 0) instead of dividing by zero.
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length == 0.0f)
        return Point(1.0f, 0.0f);
    return Point(-v.y / length, v.x / length);
}

float dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y; }

V2F_C4B_T2F vertex(const Point& p, const Color4B& color, const Point& tex)
{
    V2F_C4B_T2F v;
    v.x = p.x;
    v.y = p.y;
    v.color = color;
    v.u = tex.x;
    v.v = tex.y;
    return v;
}

void setVertexPointers()
{
    // Offsets follow the 20-byte vertex layout; the colour bytes are normalised, so 255 reaches
    // the shader as 1.0.
    const GLsizei stride = sizeof(V2F_C4B_T2F);
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, x)));
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, color)));
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(V2F_C4B_T2F, u)));
}

bool vaoSupported() { return Configuration::getInstance()->supportsShareableVAO() && gles::hasVertexArrayFunctions(); }

} // namespace

DrawNode::DrawNode() = default;

DrawNode::~DrawNode()
{
    std::free(_buffer);
    _buffer = nullptr;
    if (_vbo)
        gles::DeleteBuffers(1, &_vbo);
    if (_vao) {
        gles::DeleteVertexArrays(1, &_vao);
        GL::bindVAO(0);
    }
}

DrawNode* DrawNode::create()
{
    DrawNode* node = new (std::nothrow) DrawNode();
    return autoreleaseIfInitialised(node, node && node->init());
}

bool DrawNode::init()
{
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setShaderProgram(ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR));
    // On an empty node this grows from 0 to DEFAULT_CAPACITY, since max(0, 512) is 512.
    if (!ensureCapacity(DEFAULT_CAPACITY))
        return false;

    // 512 vertices of 20 bytes give a 10240-byte store.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacity;
    // With a VAO the enables and pointers are recorded once here; without one, onDraw sets them
    // for each draw.
    if (vaoSupported()) {
        gles::GenVertexArrays(1, &_vao);
        GL::bindVAO(_vao);
        gles::GenBuffers(1, &_vbo);
        gles::BindBuffer(GL_ARRAY_BUFFER, _vbo);
        gles::BufferData(GL_ARRAY_BUFFER, bytes, _buffer, GL_STREAM_DRAW);
        // These enables belong to the vertex-array object, not to the cache's view of VAO 0.
        gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        setVertexPointers();
        GL::bindVAO(0);
    } else {
        gles::GenBuffers(1, &_vbo);
        gles::BindBuffer(GL_ARRAY_BUFFER, _vbo);
        gles::BufferData(GL_ARRAY_BUFFER, bytes, _buffer, GL_STREAM_DRAW);
    }
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
    // Set so that the first draw uploads the array.
    _dirty = true;
    return true;
}

bool DrawNode::ensureCapacity(int count)
{
    if (count < 0)
        return false;
    // Grows by the larger of the current capacity and the request, which always covers the request
    // because _bufferCount never exceeds capacity. A full 512 needing 18 more grows to 1024;
    // needing 2000, it grows to 2512.
    if (_bufferCount + count <= _bufferCapacity)
        return true;
    const long long grown = static_cast<long long>(_bufferCapacity) + std::max(_bufferCapacity, count);
    // Keeps the byte size within int, which caps the buffer at about 107 million vertices.
    if (grown > std::numeric_limits<int>::max() / static_cast<long long>(sizeof(V2F_C4B_T2F))) {
        log("DrawNode: cannot grow past %d vertices", _bufferCapacity);
        return false;
    }
    auto* grownBuffer =
        static_cast<V2F_C4B_T2F*>(std::realloc(_buffer, static_cast<size_t>(grown) * sizeof(V2F_C4B_T2F)));
    // realloc leaves the old buffer intact on failure, so the node keeps its shapes.
    if (!grownBuffer) {
        log("DrawNode: out of memory for %lld vertices", grown);
        return false;
    }
    _buffer = grownBuffer;
    _bufferCapacity = static_cast<int>(grown);
    return true;
}

void DrawNode::drawDot(const Point& position, float radius, const Color4F& color)
{
    const int count = 6;
    if (!ensureCapacity(count))
        return;
    const Color4B c(color);
    // Two triangles cover the bounding square; texture corners at (±1, ±1) let the shader measure
    // distance from the centre.
    const Point a(position.x - radius, position.y - radius);
    const Point b(position.x - radius, position.y + radius);
    const Point cc(position.x + radius, position.y + radius);
    const Point d(position.x + radius, position.y - radius);
    V2F_C4B_T2F* out = _buffer + _bufferCount;
    out[0] = vertex(a, c, Point(-1, -1));
    out[1] = vertex(b, c, Point(-1, 1));
    out[2] = vertex(cc, c, Point(1, 1));
    out[3] = vertex(a, c, Point(-1, -1));
    out[4] = vertex(cc, c, Point(1, 1));
    out[5] = vertex(d, c, Point(1, -1));
    _bufferCount += count;
    _dirty = true;
}

void DrawNode::drawSegment(const Point& from, const Point& to, float radius, const Color4F& color)
{
    const int count = 18;
    if (!ensureCapacity(count))
        return;
    const Color4B c(color);
    const Point& a = from;
    const Point& b = to;
    const Point n = perpendicularUnit(b - a);
    // t is the unit direction from `to` back to `from`, so the caps reach `radius` beyond each
    // end. From (0, 0) to (10, 0) with radius 2, the shape spans x from -2 to 12 and y from -2 to
    // 2.
    const Point t(-n.y, n.x);
    const Point nw = n * radius;
    const Point tw = t * radius;
    const Point p0 = b - (nw + tw);
    const Point p1 = b + (nw - tw);
    const Point p2 = b - nw;
    const Point p3 = b + nw;
    const Point p4 = a - nw;
    const Point p5 = a + nw;
    const Point p6 = a - (nw - tw);
    const Point p7 = a + (nw + tw);

    V2F_C4B_T2F* out = _buffer + _bufferCount;
    // Body texture coordinates are ±n, so their length is 1 along both long sides; the cap corners
    // combine n and t.
    const V2F_C4B_T2F triangles[18] = {
        vertex(p0, c, -(n + t)), vertex(p1, c, n - t), vertex(p2, c, -n), // end cap
        vertex(p3, c, n),        vertex(p1, c, n - t), vertex(p2, c, -n), //
        vertex(p3, c, n),        vertex(p4, c, -n),    vertex(p2, c, -n), // body
        vertex(p3, c, n),        vertex(p4, c, -n),    vertex(p5, c, n),  //
        vertex(p6, c, t - n),    vertex(p4, c, -n),    vertex(p5, c, n),  // start cap
        vertex(p6, c, t - n),    vertex(p7, c, n + t), vertex(p5, c, n),
    };
    std::copy(triangles, triangles + 18, out);
    _bufferCount += count;
    _dirty = true;
}

void DrawNode::drawPolygon(const Point* vertices, int count, const Color4F& fillColor, float borderWidth,
                           const Color4F& borderColor)
{
    // Fewer than three corners make no area; a null list draws nothing rather than reading it.
    if (!vertices || count < 3)
        return;
    // count - 2 fan triangles plus two triangles per edge give 3(count - 2) + 6count vertices; a
    // square needs 6 + 24 = 30.
    const long long needed = 3LL * (3LL * count - 2);
    // Checked in long long before narrowing, so a huge count cannot wrap.
    if (needed > std::numeric_limits<int>::max() || !ensureCapacity(static_cast<int>(needed)))
        return;

    struct Extrude
    {
        Point offset;
        Point normal;
    };
    std::vector<Extrude> extrude(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Point q0 = vertices[(i - 1 + count) % count];
        const Point q1 = vertices[i];
        const Point q2 = vertices[(i + 1) % count];
        const Point m1 = perpendicularUnit(q1 - q0);
        const Point m2 = perpendicularUnit(q2 - q1);
        // The miter offset is (m1 + m2) / (1 + m1·m2): a right-angle corner gives m1 + m2, of
        // length √2, and a straight run gives m1 unchanged.
        const double scale = 1.0 / (static_cast<double>(dot(m1, m2)) + 1.0);
        const Point offset(static_cast<float>((m1.x + m2.x) * scale), static_cast<float>((m1.y + m2.y) * scale));
        extrude[static_cast<size_t>(i)] = {offset, m2};
    }

    const bool outline = borderColor.a > 0.0f && borderWidth > 0.0f;
    // Without a visible border, the fill shrinks by half an offset and a strip of the fill colour
    // reaches half an offset on each side of every edge. With a border, the fill keeps the exact
    // outline.
    const float inset = outline ? 0.0f : 0.5f;
    const Color4B fill(fillColor);
    V2F_C4B_T2F* out = _buffer + _bufferCount;

    // Fans from vertex 0: five corners give triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    for (int i = 0; i < count - 2; ++i) {
        const Point v0 = vertices[0] - extrude[0].offset * inset;
        const Point v1 = vertices[i + 1] - extrude[static_cast<size_t>(i + 1)].offset * inset;
        const Point v2 = vertices[i + 2] - extrude[static_cast<size_t>(i + 2)].offset * inset;
        *out++ = vertex(v0, fill, Point::ZERO);
        *out++ = vertex(v1, fill, Point::ZERO);
        *out++ = vertex(v2, fill, Point::ZERO);
    }

    const float width = outline ? borderWidth : 0.5f;
    const Color4B edge = outline ? Color4B(borderColor) : fill;
    for (int i = 0; i < count; ++i) {
        const int j = (i + 1) % count;
        const Point v0 = vertices[i];
        const Point v1 = vertices[j];
        const Point offset0 = extrude[static_cast<size_t>(i)].offset;
        const Point offset1 = extrude[static_cast<size_t>(j)].offset;
        const Point m0 = extrude[static_cast<size_t>(i)].normal;
        // Each edge becomes a quad from the inner to the outer offsets, split into two triangles;
        // the outer texture coordinate is the edge normal.
        const Point inner0 = v0 - offset0 * width;
        const Point inner1 = v1 - offset1 * width;
        const Point outer0 = v0 + offset0 * width;
        const Point outer1 = v1 + offset1 * width;
        const Point innerTex = outline ? -m0 : Point::ZERO;
        *out++ = vertex(inner0, edge, innerTex);
        *out++ = vertex(inner1, edge, innerTex);
        *out++ = vertex(outer1, edge, m0);
        *out++ = vertex(inner0, edge, innerTex);
        *out++ = vertex(outer0, edge, m0);
        *out++ = vertex(outer1, edge, m0);
    }

    // Matches the vertices written above, as computed before the capacity check.
    _bufferCount += static_cast<int>(needed);
    _dirty = true;
}

void DrawNode::clear()
{
    // The buffer and its capacity stay; dirty makes the next draw re-upload.
    _bufferCount = 0;
    _dirty = true;
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    _customCommand.init(_globalZOrder);
    // The transform is copied because the command runs later, when the renderer executes its
    // queue.
    _customCommand.func = [this, renderer, transform, transformUpdated]() {
        onDraw(renderer, transform, transformUpdated);
    };
    renderer->addCommand(&_customCommand);
}

void DrawNode::onDraw(Renderer* renderer, const Mat4& transform, bool)
{
    GLProgram* program = getShaderProgram();
    if (!program)
        return;
    program->use();
    program->setUniformsForBuiltins(transform);
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_dirty) {
        gles::BindBuffer(GL_ARRAY_BUFFER, _vbo);
        // Uploads the whole capacity, not only the used vertices, so the GL store grows with the
        // client array.
        gles::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(sizeof(V2F_C4B_T2F)) * _bufferCapacity, _buffer,
                         GL_STREAM_DRAW);
        _dirty = false;
    }
    if (_vao) {
        GL::bindVAO(_vao);
    } else {
        // Without a VAO the attribute state must be set for every draw.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        gles::BindBuffer(GL_ARRAY_BUFFER, _vbo);
        setVertexPointers();
    }

    // Only the used vertices are drawn; an empty node draws nothing.
    gles::DrawArrays(GL_TRIANGLES, 0, _bufferCount);
    // Unbinding leaves no buffer or VAO bound for later GL code.
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
    if (_vao)
        GL::bindVAO(0);

    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(_bufferCount);
}

} // namespace engine
