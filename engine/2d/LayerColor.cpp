#include "engine/2d/LayerColor.h"

#include <new>

#include <GLES2/gl2.h>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "engine/2d/RenderTexture.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/EngineContext.h"
#include "engine/base/MatrixStack.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"

namespace engine {

LayerColor::LayerColor() = default;

LayerColor::~LayerColor() = default;

LayerColor* LayerColor::create()
{
    LayerColor* layer = new (std::nothrow) LayerColor();
    return autoreleaseIfInitialised(layer, layer && layer->init());
}

LayerColor* LayerColor::create(const Color4B& color)
{
    LayerColor* layer = new (std::nothrow) LayerColor();
    return autoreleaseIfInitialised(layer, layer && layer->initWithColor(color));
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    LayerColor* layer = new (std::nothrow) LayerColor();
    return autoreleaseIfInitialised(layer, layer && layer->initWithColor(color, width, height));
}

std::string LayerColor::getDescription() const
{
    return StringUtils::format("<LayerColor | Tag = %d>", _tag);
}

bool LayerColor::init()
{
    return initWithColor(Color4B(0, 0, 0, 0));
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size winSize = EngineContext::get()->getWinSize();
    return initWithColor(color, winSize.width, winSize.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    if (!Layer::init())
        return false;

    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    _displayedColor = _realColor = Color3B(color.r, color.g, color.b);
    _displayedOpacity = _realOpacity = color.a;
    for (Point& vertex : _squareVertices)
        vertex = Point::ZERO;
    updateColor();
    setContentSize(Size(width, height));
    setShaderProgram(ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

void LayerColor::setContentSize(const Size& size)
{
    _squareVertices[1] = Point(size.width, 0.0f);
    _squareVertices[2] = Point(0.0f, size.height);
    _squareVertices[3] = Point(size.width, size.height);
    Layer::setContentSize(size);
}

void LayerColor::updateColor()
{
    const Color4F corner(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                         _displayedOpacity / 255.0f);
    for (Color4F& color : _squareColors)
        color = corner;
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    _customCommand.init(_globalZOrder);
    _customCommand.func = [this, renderer, transform, transformUpdated]() {
        onDraw(renderer, transform, transformUpdated);
    };
    renderer->addCommand(&_customCommand);

    for (int i = 0; i < 4; ++i) {
        const glm::vec4 pos = transform * glm::vec4(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f);
        _noMVPVertices[i] = Vertex3F(pos.x / pos.w, pos.y / pos.w, pos.z / pos.w);
    }
}

namespace {

// Whether the quad, in eye space, covers the whole viewport through the current projection:
// each vertex lies beyond a different corner of the clip square, inside the depth range.
bool coversViewport(const Vertex3F* vertices)
{
    const Mat4& projection = MatrixStack::get(MatrixStack::Mode::PROJECTION);
    bool corners[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        const glm::vec4 clip = projection * glm::vec4(vertices[i].x, vertices[i].y, vertices[i].z, 1.0f);
        if (clip.w <= 0.0f)
            return false;
        const float x = clip.x / clip.w, y = clip.y / clip.w, z = clip.z / clip.w;
        if (z < -1.0f || z > 1.0f || (x > -1.0f && x < 1.0f) || (y > -1.0f && y < 1.0f))
            return false;
        corners[(x >= 1.0f ? 1 : 0) + (y >= 1.0f ? 2 : 0)] = true;
    }
    return corners[0] && corners[1] && corners[2] && corners[3];
}

// Nothing limits what a clear of the colour buffer would write beyond what the quad would.
bool clearWritesLikeAQuad()
{
    GLint scissor = 0, stencil = 0, mask[4] = {0, 0, 0, 0};
    gles::GetIntegerv(GL_SCISSOR_TEST, &scissor);
    gles::GetIntegerv(GL_STENCIL_TEST, &stencil);
    gles::GetIntegerv(GL_COLOR_WRITEMASK, mask);
    return !scissor && !stencil && mask[0] && mask[1] && mask[2] && mask[3];
}

// The whole surface, when it is known and reaches beyond the viewport `port`. A render
// texture has no bars beside its picture: its viewport is all there is to cover, and the
// window's surface has nothing to do with its size.
bool surfaceBeyond(const GLint* port, GLint* surface)
{
    EngineContext* context = EngineContext::get();
    if (!context || RenderTexture::isDrawingIntoTexture())
        return false;
    const Size size = context->getSurfaceSizeInPixels();
    surface[0] = 0;
    surface[1] = 0;
    surface[2] = static_cast<GLint>(size.width + 0.5f);
    surface[3] = static_cast<GLint>(size.height + 0.5f);
    if (surface[2] <= 0 || surface[3] <= 0)
        return false;
    return port[0] > 0 || port[1] > 0 || port[0] + port[2] < surface[2] || port[1] + port[3] < surface[3];
}

} // namespace

void LayerColor::onDraw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    GLProgram* program = getShaderProgram();
    if (!program)
        return;
    // Opaque over a source-over blend, the layer writes its own colour: drawn without blending,
    // nothing under it has to be read (a full-screen background costs a whole pass otherwise).
    bool opaque = _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA && (_blendFunc.src == GL_SRC_ALPHA || _blendFunc.src == GL_ONE);
    bool uniform = true;
    for (const Color4F& color : _squareColors) {
        opaque = opaque && color.a >= 1.0f;
        uniform = uniform && color == _squareColors[0];
    }
    // A background of one colour over the whole window is a clear: the same pixels, without
    // shading every one of them, and without setting up a draw that will not happen.
    const bool covers = coversViewport(_noMVPVertices);
    const bool clears = opaque && uniform && covers && clearWritesLikeAQuad();
    GLint port[4] = {0, 0, 0, 0}, surface[4] = {0, 0, 0, 0};
    if (clears || (_coversWindow && covers))
        gles::GetIntegerv(GL_VIEWPORT, port);
    // Drawn over the whole surface, the layer reaches the bars beside a letterboxed design too.
    const bool wholeSurface = _coversWindow && covers && surfaceBeyond(port, surface);
    const GLint* area = wholeSurface ? surface : port;
    if (clears) {
        GLfloat previous[4] = {0, 0, 0, 1};
        gles::GetFloatv(GL_COLOR_CLEAR_VALUE, previous);
        const Color4F& c = _squareColors[0];
        // A clear ignores the viewport: held to it, the bars beside a letterboxed design keep
        // their colour as the quad would leave them.
        GLint box[4] = {0, 0, 0, 0};
        gles::GetIntegerv(GL_SCISSOR_BOX, box);
        gles::Enable(GL_SCISSOR_TEST);
        gles::Scissor(area[0], area[1], area[2], area[3]);
        gles::ClearColor(c.r, c.g, c.b, c.a);
        gles::Clear(GL_COLOR_BUFFER_BIT);
        gles::ClearColor(previous[0], previous[1], previous[2], previous[3]);
        gles::Scissor(box[0], box[1], box[2], box[3]);
        gles::Disable(GL_SCISSOR_TEST);
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(4);
        return;
    }

    // The vertices are in eye space already; the program applies only the projection.
    program->use();
    program->setUniformsForBuiltins(transform);

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    // Client-side arrays: no buffer may stay bound from the batched quads.
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
    // Over the whole surface: the corners of the clip square, taken back through the
    // projection, drawn into a viewport that is the surface.
    Vertex3F surfaceCorners[4];
    if (wholeSurface) {
        const Mat4 unproject = glm::inverse(MatrixStack::get(MatrixStack::Mode::PROJECTION));
        for (int i = 0; i < 4; ++i) {
            const glm::vec4 eye = unproject * glm::vec4(i % 2 ? 1.0f : -1.0f, i < 2 ? -1.0f : 1.0f, 0.0f, 1.0f);
            surfaceCorners[i] = Vertex3F(eye.x / eye.w, eye.y / eye.w, eye.z / eye.w);
        }
        gles::Viewport(surface[0], surface[1], surface[2], surface[3]);
    }
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0,
                              wholeSurface ? surfaceCorners : _noMVPVertices);
    gles::VertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    if (opaque)
        GL::blendFunc(GL_ONE, GL_ZERO);
    else
        GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    gles::DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (wholeSurface)
        gles::Viewport(port[0], port[1], port[2], port[3]);

    renderer->addDrawnBatches(1);
    renderer->addDrawnVertices(4);
}

} // namespace engine
