/*
 * Keeps a CPU array of quads and a fixed index pattern, and mirrors both into a GL vertex buffer
 * and index buffer so the quads can be drawn with one DrawElements call. Edits touch only the CPU
 * array and go through markChanged, which sets the dirty flag and bumps the change count.
 * drawNumberOfQuads makes the GL objects on first use and uploads quads only while dirty.
 * initWithTexture and resizeCapacity reallocate both arrays, refill the indices and, once GL
 * objects exist, resize the buffers through mapBuffers. With a shareable VAO the attribute setup
 * is recorded once; otherwise every draw binds the buffers and sets the pointers itself.
 */
#include "engine/renderer/TextureAtlas.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Configuration.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/QuadLayout.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

// Six 16-bit indices per quad make two triangles, so each quad takes 12 bytes of index buffer; 100
// quads take 1200 bytes.
constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(GLushort);

} // namespace

TextureAtlas::TextureAtlas() = default;

TextureAtlas::~TextureAtlas()
{
    // GL objects exist only if the atlas was drawn at least once, so an atlas that was never drawn
    // deletes nothing in GL.
    releaseArrays();
    if (_hasGLObjects) {
        gles::DeleteBuffers(2, _buffersVBO);
        if (_useVAO) {
            gles::DeleteVertexArrays(1, &_VAOname);
            GL::bindVAO(0);
        }
    }
    if (_texture)
        _texture->release();
}

void TextureAtlas::releaseArrays()
{
    std::free(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
}

bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    // MAX_CAPACITY is 65536 / 4 = 16384 quads, which is 65536 vertices, the most a GLushort index
    // can address.
    if (capacity < 0 || capacity > MAX_CAPACITY) {
        log("TextureAtlas: a capacity of %zd quads is outside 0..%zd", capacity, MAX_CAPACITY);
        return false;
    }

    _capacity = capacity;
    _totalQuads = 0;
    setTexture(texture);

    // Frees the arrays of any earlier init, so initialising again does not leak them; capacity 0
    // leaves both arrays null.
    releaseArrays();
    if (_capacity > 0) {
        _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(static_cast<size_t>(_capacity), kQuadBytes));
        _indices = static_cast<GLushort*>(std::calloc(static_cast<size_t>(_capacity), kIndexBytesPerQuad));
        // On failure the atlas is left with no arrays, capacity 0 and no texture.
        if (!_quads || !_indices) {
            releaseArrays();
            _capacity = 0;
            setTexture(nullptr);
            return false;
        }
    }

    setupIndices();
    // The GL objects wait for the first draw: many atlases (those of one-colour nine-slice
    // sprites, drawn as plain rectangles) are never drawn, and each would cost GL a buffer
    // pair and a vertex array made and deleted for nothing.
    if (_hasGLObjects)
        mapBuffers(); // initialised again: the buffers take the new capacity

    // Marks the atlas dirty so that the first draw uploads the zeroed quads.
    markChanged();
    return true;
}

void TextureAtlas::makeGLObjects()
{
    // The VAO path needs both the configuration flag and the vertex-array entry points; without
    // either, each draw sets up the attributes itself.
    _useVAO = Configuration::getInstance()->supportsShareableVAO() && gles::hasVertexArrayFunctions();
    if (_useVAO) {
        setupVBOandVAO();
    } else {
        gles::GenBuffers(2, _buffersVBO);
        // Allocates both buffers at full capacity and uploads the current quads and indices.
        mapBuffers();
    }
    _hasGLObjects = true;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    // Retains the new texture before releasing the old one, so setting the texture it already has
    // cannot drop its last reference.
    if (texture)
        texture->retain();
    if (_texture)
        _texture->release();
    _texture = texture;
}

V3F_C4B_T2F_Quad* TextureAtlas::getQuads()
{
    // Marks the atlas changed even if the caller only reads; the const overload does not.
    markChanged();
    return _quads;
}

void TextureAtlas::setupIndices()
{
    if (_indices)
        fillQuadIndices(_indices, _capacity);
}

void TextureAtlas::setupVBOandVAO()
{
    gles::GenVertexArrays(1, &_VAOname);
    GL::bindVAO(_VAOname);

    gles::GenBuffers(2, _buffersVBO);

    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // Quads use GL_DYNAMIC_DRAW because they are rewritten often; indices use GL_STATIC_DRAW
    // because they change only on resize.
    gles::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)), _quads,
                     GL_DYNAMIC_DRAW);

    // These enables belong to the atlas's VAO, not to the state cache's view of VAO 0.
    gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    setQuadVertexAttribPointers();

    // Bound while the VAO is current, so the index buffer becomes part of the VAO's state.
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    gles::BufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(kIndexBytesPerQuad * static_cast<size_t>(_capacity)), _indices,
                     GL_STATIC_DRAW);

    // The VAO is unbound before element buffer 0 is bound; in the other order the unbind would
    // clear the VAO's own index binding.
    GL::bindVAO(0);
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
}

void TextureAtlas::mapBuffers()
{
    // VAO 0 first: the element binding below must not replace the one inside the atlas's VAO.
    GL::bindVAO(0);

    // BufferData reallocates the buffer at the current capacity, which is what lets this follow a
    // resize.
    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    gles::BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)), _quads,
                     GL_DYNAMIC_DRAW);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);

    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    gles::BufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(kIndexBytesPerQuad * static_cast<size_t>(_capacity)), _indices,
                     GL_STATIC_DRAW);
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

bool TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (!quad || index < 0 || index >= _capacity) {
        log("TextureAtlas: updateQuad at %zd refused (capacity %zd)", index, _capacity);
        return false;
    }
    // The quads in use can grow past the written one: with 3 in use, writing index 7 makes 8 in
    // use, and quads 3 to 6 keep whatever they held.
    _totalQuads = std::max(index + 1, _totalQuads);
    _quads[index] = *quad;
    markChanged();
    return true;
}

bool TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (!quad || index < 0 || index > _totalQuads || _totalQuads >= _capacity) {
        log("TextureAtlas: insertQuad at %zd refused (%zd of %zd quads in use)", index, _totalQuads, _capacity);
        return false;
    }
    // With 5 in use, inserting at 2 moves quads 2 to 4 up to 3 to 5; memmove is used because the
    // ranges overlap.
    const ssize_t moving = _totalQuads - index;
    ++_totalQuads;
    if (moving > 0)
        std::memmove(&_quads[index + 1], &_quads[index], kQuadBytes * static_cast<size_t>(moving));
    _quads[index] = *quad;
    markChanged();
    return true;
}

bool TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    if (index < 0 || index >= _totalQuads) {
        log("TextureAtlas: removeQuadAtIndex at %zd refused (%zd quads in use)", index, _totalQuads);
        return false;
    }
    // With 5 in use, removing index 1 moves quads 2 to 4 down to 1 to 3; the last slot keeps a
    // stale copy outside the range in use.
    const ssize_t moving = _totalQuads - 1 - index;
    if (moving > 0)
        std::memmove(&_quads[index], &_quads[index + 1], kQuadBytes * static_cast<size_t>(moving));
    --_totalQuads;
    markChanged();
    return true;
}

void TextureAtlas::removeAllQuads()
{
    // Does not call markChanged, so the change count stays as it was.
    _totalQuads = 0;
}

bool TextureAtlas::resizeCapacity(ssize_t newCapacity)
{
    if (newCapacity == _capacity)
        return true;
    if (newCapacity < 0 || newCapacity > MAX_CAPACITY) {
        log("TextureAtlas: a capacity of %zd quads is outside 0..%zd", newCapacity, MAX_CAPACITY);
        return false;
    }

    const ssize_t oldCapacity = _capacity;
    // Shrinking below the quads in use cuts off the ones past the new capacity.
    _totalQuads = std::min(_totalQuads, newCapacity);
    _capacity = newCapacity;

    if (newCapacity == 0) {
        releaseArrays();
    } else {
        void* quads = std::realloc(_quads, kQuadBytes * static_cast<size_t>(newCapacity));
        if (quads)
            _quads = static_cast<V3F_C4B_T2F_Quad*>(quads);
        // Indices are reallocated only if the quads were; on any failure both arrays are freed and
        // the atlas is emptied, but the texture is kept.
        void* indices = quads ? std::realloc(_indices, kIndexBytesPerQuad * static_cast<size_t>(newCapacity)) : nullptr;
        if (indices)
            _indices = static_cast<GLushort*>(indices);
        if (!quads || !indices) {
            releaseArrays();
            _capacity = 0;
            _totalQuads = 0;
            return false;
        }
        // realloc leaves the added room uninitialised, so new quads are zeroed, and so are the new
        // indices from GLushort offset oldCapacity * 6.
        if (newCapacity > oldCapacity) {
            std::fill(_quads + oldCapacity, _quads + newCapacity, V3F_C4B_T2F_Quad());
            std::memset(&_indices[oldCapacity * 6], 0,
                        kIndexBytesPerQuad * static_cast<size_t>(newCapacity - oldCapacity));
        }
    }

    setupIndices();
    if (_hasGLObjects)
        mapBuffers();
    markChanged();
    return true;
}

bool TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    // Written as a difference so that total + amount cannot overflow. No markChanged here: writes
    // through getQuads() have already marked the atlas.
    if (amount < 0 || amount > _capacity - _totalQuads) {
        log("TextureAtlas: %zd more quads refused (%zd of %zd quads in use)", amount, _totalQuads, _capacity);
        return false;
    }
    _totalQuads += amount;
    return true;
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t count, ssize_t start)
{
    // A count of zero or less returns quietly, without a log line.
    if (count <= 0)
        return;
    // With capacity 10 and count 4, start may go up to 6.
    if (start < 0 || start > _capacity - count || !_quads) {
        log("TextureAtlas: drawing %zd quads from %zd refused (capacity %zd)", count, start, _capacity);
        return;
    }
    if (!_hasGLObjects)
        makeGLObjects();

    GL::bindTexture2D(_texture ? _texture->getName() : 0);

    // An upload covers every quad in use as well as the drawn ones, so that no change made
    // outside the drawn range is lost when the atlas stops being dirty.
    const ssize_t uploaded = std::max(_totalQuads, start + count);
    const GLsizeiptr uploadBytes = static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(uploaded));

    if (_useVAO) {
        if (_dirty) {
            refillArrayBuffer(_buffersVBO[0], static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)),
                              _quads, uploadBytes);
            _dirty = false;
        }
        GL::bindVAO(_VAOname);
        // The index offset is in bytes: start 5 begins at byte 60, and count * 6 indices are
        // drawn.
        gles::DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * kIndexBytesPerQuad));
        // Leave VAO 0 current, so that later element-buffer binds cannot change this one's.
        GL::bindVAO(0);
    } else {
        gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty) {
            gles::BufferSubData(GL_ARRAY_BUFFER, 0, uploadBytes, _quads);
            _dirty = false;
        }
        // VAO 0 holds none of the atlas's attribute state, so the attributes are enabled and
        // pointed on every draw.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setQuadVertexAttribPointers();
        gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        gles::DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count * 6), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(start) * kIndexBytesPerQuad));
        gles::BindBuffer(GL_ARRAY_BUFFER, 0);
        gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    // Renderer stats are skipped when there is no renderer; each draw counts as one batch and
    // count * 6 vertices.
    if (Renderer* renderer = EngineContext::get()->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(count * 6);
    }
}

std::string TextureAtlas::getDescription() const
{
    char text[64];
    // The quad count is cast to int to match %d; snprintf truncates the text if it is longer than
    // 64 bytes.
    std::snprintf(text, sizeof(text), "<TextureAtlas | totalQuads = %d>", static_cast<int>(_totalQuads));
    return text;
}

} // namespace engine
