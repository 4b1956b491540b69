#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "engine/base/Ref.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

class Texture2D;

// A growable array of quads over one texture with its own vertex and index buffers, drawn
// in one call. Quads are uploaded lazily, at the first draw after a change. Indices are
// 16-bit, so an atlas holds at most MAX_CAPACITY quads. Every index is checked: a call that
// would go past the capacity or the quads in use is refused and logged. Main thread only.
class TextureAtlas : public Ref
{
public:
    static constexpr ssize_t MAX_CAPACITY = 65536 / 4;

    TextureAtlas();
    ~TextureAtlas() override;

    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // Retains the texture and makes room for `capacity` zeroed quads. False for a capacity
    // outside 0..MAX_CAPACITY or when memory runs out.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);

    // For direct writing; marks the atlas changed.
    V3F_C4B_T2F_Quad* getQuads();
    // For reading only; the atlas stays as it is.
    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    // Writes the quad at `index` (below the capacity); the quads in use grow to cover it.
    bool updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    // Moves the quads from `index` up by one and writes the quad there; needs a free place
    // and an index no further than the quads in use.
    bool insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    // Moves the later quads down over it; the index must be in use.
    bool removeQuadAtIndex(ssize_t index);
    // No quad in use; the buffers keep their contents.
    void removeAllQuads();
    // Keeps the first quads; new ones are zero. False, and no change, for a capacity outside
    // 0..MAX_CAPACITY; false with an empty atlas when memory runs out.
    bool resizeCapacity(ssize_t newCapacity);
    // More quads in use, written by the caller through getQuads(); never beyond the capacity.
    bool increaseTotalQuadsWith(ssize_t amount);

    // The quads in use, from the first. The caller has set the program and blending.
    void drawQuads();
    // `count` quads from `start`, within the capacity.
    void drawNumberOfQuads(ssize_t count, ssize_t start = 0);

    virtual std::string getDescription() const;

    bool isDirty() const { return _dirty; }
    // Grows by one at every change of the quads, uploaded or not: a reader compares it with
    // the count it saw last to tell whether the quads changed since.
    uint64_t getChangeCount() const { return _changeCount; }
    const GLushort* getIndices() const { return _indices; }

private:
    void setupIndices();
    // The buffers (and vertex array) for drawing, made on the first draw.
    void makeGLObjects();
    void setupVBOandVAO();
    void mapBuffers();
    void releaseArrays();
    void markChanged()
    {
        _dirty = true;
        ++_changeCount;
    }

    GLushort* _indices = nullptr;
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0}; // vertices, indices
    bool _dirty = false;
    uint64_t _changeCount = 0;
    ssize_t _totalQuads = 0;
    ssize_t _capacity = 0;
    Texture2D* _texture = nullptr;
    V3F_C4B_T2F_Quad* _quads = nullptr;
    bool _useVAO = false;
    bool _hasGLObjects = false;
};

} // namespace engine
