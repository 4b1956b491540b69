/*
 * Turns each live particle into one coloured, rotated square of four vertices and hands the
 * squares to the renderer. Set-up allocates one quad and six indices per allocated particle, fills
 * the indices once and uploads both arrays into GL buffers. setTotalParticles and setTexture
 * rebuild these when the capacity or the image changes. Each frame, updateQuadWithParticle writes
 * the quad at _particleIdx, postStep copies the quads into the vertex buffer, and draw queues the
 * first _particleIdx quads in chunks the renderer's buffer can hold.
 */
#include "engine/2d/particles/ParticleSystemQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/base/Configuration.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/QuadLayout.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

// Degrees to radians, pi / 180.
constexpr float kDegreesToRadians = 0.017453292f;

// A colour channel already scaled to 0..255, truncated to a byte. Channels that drifted out
// of range (or are not numbers) are held at the nearest end instead of converting out of
// range.
inline uint8_t toByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    // Truncates rather than rounds, so 0.5 * 255 = 127.5 becomes 127.
    return static_cast<uint8_t>(v);
}

} // namespace

// ---- creation ----

ParticleSystemQuad* ParticleSystemQuad::finishCreate(ParticleSystemQuad* system, bool initialised)
{
    // A failed init deletes the object outright instead of handing back a half-built system.
    if (!initialised) {
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

ParticleSystemQuad* ParticleSystemQuad::create()
{
    auto* system = new ParticleSystemQuad();
    return finishCreate(system, system->init());
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile)
{
    auto* system = new ParticleSystemQuad();
    return finishCreate(system, system->initWithFile(plistFile));
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    auto* system = new ParticleSystemQuad();
    return finishCreate(system, system->initWithTotalParticles(numberOfParticles));
}

ParticleSystemQuad::ParticleSystemQuad() = default;

ParticleSystemQuad::~ParticleSystemQuad()
{
    std::free(_quads);
    std::free(_indices);
    releaseBuffers();
}

std::string ParticleSystemQuad::getDescription() const
{
    return StringUtils::format("<ParticleSystemQuad | Tag = %d, Total Particles = %d>", _tag, _totalParticles);
}

// ---- set-up ----

bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    // The base class sizes the particle array first; the quad and index arrays here and the
    // buffers below are sized from _allocatedParticles.
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles))
        return false;

    std::free(_quads);
    std::free(_indices);
    // At least one record, so calloc is never asked for zero elements, even for a system of 0
    // particles.
    const size_t count = static_cast<size_t>(std::max(numberOfParticles, 1));
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(count, sizeof(V3F_C4B_T2F_Quad)));
    _indices = static_cast<GLushort*>(std::calloc(count * 6, sizeof(GLushort)));
    // If either allocation fails, both are freed and left null, which initTexCoordsWithRect checks
    // for.
    if (!_quads || !_indices) {
        log("ParticleSystemQuad: not enough memory for %d quads", numberOfParticles);
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        return false;
    }

    // The indices must be filled before setupBuffers, which uploads them once as static data.
    // Releasing first means a second init does not keep the earlier GL names.
    initIndices();
    releaseBuffers();
    setupBuffers();
    setShaderProgram(ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void ParticleSystemQuad::initIndices()
{
    fillQuadIndices(_indices, _allocatedParticles);
}

void ParticleSystemQuad::setupBuffers()
{
    const auto vertexBytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_allocatedParticles));
    const auto indexBytes = static_cast<GLsizeiptr>(sizeof(GLushort) * 6 * static_cast<size_t>(_allocatedParticles));

    // A vertex array records the attribute pointers and the element buffer binding, so both are
    // set up once here.
    const bool useVAO = Configuration::getInstance()->supportsShareableVAO() && gles::hasVertexArrayFunctions();
    if (useVAO) {
        gles::GenVertexArrays(1, &_VAOname);
        GL::bindVAO(_VAOname);
    } else {
        // The element binding below must not land in another object's vertex array.
        GL::bindVAO(0);
    }

    gles::GenBuffers(2, _buffersVBO);
    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    gles::BufferData(GL_ARRAY_BUFFER, vertexBytes, _quads, GL_DYNAMIC_DRAW);
    if (useVAO) {
        gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
        gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
        gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
        setQuadVertexAttribPointers();
    }
    // The index buffer is bound while the new vertex array is still bound, which stores the
    // binding in that array.
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    gles::BufferData(GL_ELEMENT_ARRAY_BUFFER, indexBytes, _indices, GL_STATIC_DRAW);

    // The vertex array is unbound before the element buffer, so the element binding stays recorded
    // in it.
    if (useVAO)
        GL::bindVAO(0);
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
    _hasBuffers = true;
}

void ParticleSystemQuad::releaseBuffers()
{
    // This guard means a destructor run after a failed init, or a second release, makes no GL
    // calls.
    if (!_hasBuffers)
        return;
    gles::DeleteBuffers(2, _buffersVBO);
    _buffersVBO[0] = _buffersVBO[1] = 0;
    if (_VAOname) {
        gles::DeleteVertexArrays(1, &_VAOname);
        // The cached binding is reset because the deleted name may still be recorded as bound.
        GL::bindVAO(0);
        _VAOname = 0;
    }
    _hasBuffers = false;
}

void ParticleSystemQuad::setTotalParticles(int totalParticles)
{
    // MAX_TOTAL_PARTICLES is 16384; a negative or larger total is refused and nothing changes.
    if (totalParticles < 0 || totalParticles > MAX_TOTAL_PARTICLES) {
        log("ParticleSystemQuad: %d particles is outside 0..%d", totalParticles, MAX_TOTAL_PARTICLES);
        return;
    }

    // Only growth reallocates. Lowering the total, or raising it within the allocation, keeps all
    // records and buffers.
    if (totalParticles > _allocatedParticles) {
        const auto count = static_cast<size_t>(totalParticles);
        auto* particles = static_cast<Particle*>(std::realloc(_particles, count * sizeof(Particle)));
        if (particles)
            _particles = particles;
        auto* quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, count * sizeof(V3F_C4B_T2F_Quad)));
        if (quads)
            _quads = quads;
        auto* indices = static_cast<GLushort*>(std::realloc(_indices, count * 6 * sizeof(GLushort)));
        if (indices)
            _indices = indices;
        if (!particles || !quads || !indices) {
            // What did grow is kept; the counts still describe the smallest of the arrays.
            log("ParticleSystemQuad: not enough memory for %d particles", totalParticles);
            return;
        }

        // Growth wipes every record and quad, texture coordinates included, so the coordinates are
        // restored below from the current texture.
        std::fill_n(_particles, count, Particle());
        std::fill_n(_quads, count, V3F_C4B_T2F_Quad());
        std::memset(_indices, 0, count * 6 * sizeof(GLushort));
        _allocatedParticles = totalParticles;
        _totalParticles = totalParticles;
        // The records were wiped: none of them is live any more.
        _particleCount = 0;
        _particleIdx = 0;

        initIndices();
        releaseBuffers();
        setupBuffers();
        if (_texture) {
            const Size size = _texture->getContentSize();
            initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
        }
    } else {
        _totalParticles = totalParticles;
    }

    // This is the rate that keeps the system full: 300 particles living 2 seconds gives 150 per
    // second. A life of zero or less gives no emission.
    _emissionRate = _life > 0.0f ? static_cast<float>(_totalParticles) / _life : 0.0f;
    resetSystem();
}

// ---- texture ----

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    if (!texture) {
        ParticleSystem::setTexture(nullptr);
        return;
    }
    const Size size = texture->getContentSize();
    // Comparing GL names keeps the retained texture when the same image is set again. The
    // coordinates are still recomputed from the given texture's size.
    if (!_texture || texture->getName() != _texture->getName())
        ParticleSystem::setTexture(texture);
    initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    if (!_quads)
        return;
    // Points become pixels: a 32-point square at scale 2 is 64 pixels.
    const float scale = EngineContext::get()->getContentScaleFactor();
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                    pointRect.size.height * scale);

    float wide = rect.size.width;
    float high = rect.size.height;
    // Coordinates are fractions of the texture's pixel size, which can exceed its content: 64
    // pixels of a 128-pixel-wide texture gives right = 0.5.
    if (_texture) {
        wide = static_cast<float>(_texture->getPixelsWide());
        high = static_cast<float>(_texture->getPixelsHigh());
    }
    // A zero-sized rectangle or texture would divide by zero, so the coordinates are left as they
    // were.
    if (wide <= 0.0f || high <= 0.0f)
        return;

    const float left = rect.origin.x / wide;
    const float upper = rect.origin.y / high;
    const float right = left + rect.size.width / wide;
    const float lower = upper + rect.size.height / high;

    // Every quad allocated, not only the current total: a total raised again later within the
    // allocation must not draw its new particles from one texel.
    for (int i = 0; i < _allocatedParticles; ++i) {
        V3F_C4B_T2F_Quad& quad = _quads[i];
        // The bottom corners take the larger v, `lower`, so row `upper` of the image maps to the
        // top of the square.
        quad.bl.texCoords = Tex2F(left, lower);
        quad.br.texCoords = Tex2F(right, lower);
        quad.tl.texCoords = Tex2F(left, upper);
        quad.tr.texCoords = Tex2F(right, upper);
    }
}

// ---- per frame ----

void ParticleSystemQuad::updateQuadWithParticle(Particle* particle, const Point& newPosition)
{
    // The quad written is chosen by _particleIdx, not by the particle pointer, so _particleIdx
    // must be the index of `particle` when this is called.
    V3F_C4B_T2F_Quad& quad = _quads[_particleIdx];

    const Color4F& c = particle->color;
    Color4B color;
    // With opacityModifyRGB each channel is premultiplied by alpha: r = 1 and a = 0.5 give bytes
    // 127 and 127.
    if (_opacityModifyRGB) {
        color = Color4B(toByte(c.r * c.a * 255.0f), toByte(c.g * c.a * 255.0f), toByte(c.b * c.a * 255.0f),
                        toByte(c.a * 255.0f));
    } else {
        color = Color4B(toByte(c.r * 255.0f), toByte(c.g * 255.0f), toByte(c.b * 255.0f), toByte(c.a * 255.0f));
    }
    quad.bl.colors = color;
    quad.br.colors = color;
    quad.tl.colors = color;
    quad.tr.colors = color;

    const float half = particle->size / 2.0f;
    const float x = newPosition.x;
    const float y = newPosition.y;
    if (particle->rotation != 0.0f) {
        const float x1 = -half;
        const float y1 = -half;
        const float x2 = half;
        const float y2 = half;
        // The angle is negated, so a positive rotation in degrees turns the square clockwise with
        // y pointing up. Each corner's offset from the centre is rotated and then moved to the
        // particle's position.
        const float r = -particle->rotation * kDegreesToRadians;
        const float cr = std::cos(r);
        const float sr = std::sin(r);
        quad.bl.vertices = Vertex3F(x1 * cr - y1 * sr + x, x1 * sr + y1 * cr + y, 0.0f);
        quad.br.vertices = Vertex3F(x2 * cr - y1 * sr + x, x2 * sr + y1 * cr + y, 0.0f);
        quad.tr.vertices = Vertex3F(x2 * cr - y2 * sr + x, x2 * sr + y2 * cr + y, 0.0f);
        quad.tl.vertices = Vertex3F(x1 * cr - y2 * sr + x, x1 * sr + y2 * cr + y, 0.0f);
    } else {
        // An unrotated square skips the trigonometry.
        quad.bl.vertices = Vertex3F(x - half, y - half, 0.0f);
        quad.br.vertices = Vertex3F(x + half, y - half, 0.0f);
        quad.tl.vertices = Vertex3F(x - half, y + half, 0.0f);
        quad.tr.vertices = Vertex3F(x + half, y + half, 0.0f);
    }
}

void ParticleSystemQuad::postStep()
{
    if (!_hasBuffers || _totalParticles == 0)
        return;
    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // All _totalParticles quads are uploaded, live or not; draw reads only the first _particleIdx
    // of them.
    gles::BufferSubData(GL_ARRAY_BUFFER, 0,
                        static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_totalParticles)),
                        _quads);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    // draw takes _particleIdx as the number of quads to queue; when it is zero there is nothing to
    // draw.
    if (_particleIdx <= 0 || !renderer)
        return;
    const GLuint textureName = _texture ? _texture->getName() : 0;
    int first = 0;
    // Each command takes at most VBO_SIZE quads, so 2.5 × VBO_SIZE particles use three commands,
    // the last one half full. The commands are members, so each pointer passed to addCommand
    // outlives this call.
    for (QuadCommand& command : _quadCommands) {
        if (first >= _particleIdx)
            break;
        const int count = std::min(_particleIdx - first, Renderer::VBO_SIZE);
        command.init(_globalZOrder, textureName, _shaderProgram, _blendFunc, _quads + first, count, transform);
        renderer->addCommand(&command);
        first += count;
    }
}

} // namespace engine
