#pragma once

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <stack>
#include <sys/types.h>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Mat4.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

class GLProgram;
class GroupCommandManager;
class QuadCommand;
class RenderCommand;

// True when a is drawn before b: the lesser global z first.
bool compareRenderCommand(RenderCommand* a, RenderCommand* b);

// The commands of one queue, split by the sign of their global z. Commands with z equal to
// 0 (and NaN, which is neither below nor above 0) keep their order of arrival.
class RenderQueue
{
public:
    void push_back(RenderCommand* command);
    // Negative, then zero, then positive.
    ssize_t size() const;
    // Orders the negative and positive lists by global z; equal z keeps arrival order.
    void sort();
    // Counted through the negative, zero and positive lists; null past the end.
    RenderCommand* operator[](ssize_t index) const;
    // Keeps the lists' capacity for the next frame.
    void clear();

private:
    std::vector<RenderCommand*> _queueNegZ;
    std::vector<RenderCommand*> _queue0;
    std::vector<RenderCommand*> _queuePosZ;
};

// Collects the frame's render commands in queues and draws them once the scene has been
// visited: each queue by global z, consecutive quads of equal material merged into one
// indexed draw, everything else run in its place. Created and owned by the director.
// Main thread only.
class Renderer
{
public:
    // Quads the shared buffer holds: as many as 16-bit indices can address, six per quad.
    static constexpr int VBO_SIZE = 65536 / 6;
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * 6;

    // Issues no GL call: GL comes with initGLView.
    Renderer();
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Fills the index buffer and creates the GL buffers; called once the GL view exists.
    void initGLView();
    bool isGLViewAssigned() const { return _glViewAssigned; }

    // Into the queue on top of the group stack.
    void addCommand(RenderCommand* command);
    void pushGroup(int renderQueueID);
    void popGroup();
    // Appends an empty queue and returns its id.
    int createRenderQueue();
    int getRenderQueueCount() const { return static_cast<int>(_renderGroups.size()); }
    const RenderQueue& getRenderQueue(int renderQueueID) const { return _renderGroups.at(renderQueueID); }

    // Draws the queued commands (once GL is set up) and empties every queue.
    void render();
    void clean();

    // This frame's draw calls and vertices; whoever draws outside the batching adds to them.
    ssize_t getDrawnBatches() const { return _drawnBatches; }
    ssize_t getDrawnVertices() const { return _drawnVertices; }
    void addDrawnBatches(ssize_t number) { _drawnBatches += number; }
    void addDrawnVertices(ssize_t number) { _drawnVertices += number; }

    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }

    // Whether a node of `size` under `transform` overlaps the director's window.
    bool checkVisibility(const Mat4& transform, const Size& size);

    // Quads waiting in the shared buffer (tests look at the batching through it).
    ssize_t getBatchedQuadCount() const { return _numQuads; }
    uint32_t getLastMaterialID() const { return _lastMaterialID; }
    const V3F_C4B_T2F_Quad* getQuadBuffer() const { return _quads.data(); }
    // Quads the CPU-side buffer has room for: as many as the largest batch so far needed.
    ssize_t getQuadBufferCapacity() const { return static_cast<ssize_t>(_quads.size()); }
    const GLushort* getIndexBuffer() const { return _indices; }
    bool usesVAO() const { return _useVAO; }
    // Bytes of storage the vertex buffer has in GL.
    GLsizeiptr getVertexBufferCapacity() const { return _vertexBufferBytes; }

protected:
    void setupIndices();
    void setupBuffer();
    void setupVBOAndVAO();
    void setupVBO();

    // Gives the bound array buffer storage of `bytes`, contents undefined.
    void reserveVertexStorage(GLsizeiptr bytes);
    // Writes the first `bytes` of the batched quads into the bound array buffer.
    void uploadQuads(GLsizeiptr bytes);

    void flush();
    void visitRenderQueue(int renderQueueID);
    void convertToWorldCoordinates(V3F_C4B_T2F_Quad* quads, ssize_t quantity, const Mat4& modelView);
    void drawBatchedQuads();

    std::stack<int> _commandGroupStack;
    std::vector<RenderQueue> _renderGroups;
    // Queues being visited, so that a group that holds itself is not entered again.
    std::vector<char> _visiting;

    // How a batched command is drawn beyond its material.
    enum DrawFlags : uint8_t
    {
        kUntinted = 1,      // with the untinted program in place of its own
        kTexelCentres = 2,  // sampling only texel centres: nearest filtering gives the same
    };
    // Whether the command's quads (already in world coordinates) sample only texel centres.
    bool samplesTexelCentres(const QuadCommand* cmd, const V3F_C4B_T2F_Quad* quads, ssize_t count);

    uint32_t _lastMaterialID = 0;
    uint8_t _lastFlags = 0;
    std::vector<QuadCommand*> _batchedQuadCommands;
    std::vector<uint8_t> _batchedFlags; // DrawFlags per batched command
    // The viewport the batched quads are drawn into, read once until a command may change it.
    GLint _viewport[4] = {0, 0, 0, 0};
    bool _viewportKnown = false;
    // The standard program for batched quads (looked up once a frame) and the renderer's own
    // untinted twin of it (made on the first frame, one reference held).
    GLProgram* _tintedProgram = nullptr;
    GLProgram* _untintedProgram = nullptr;
    bool _untintedTried = false;

    // Grows (doubling, up to VBO_SIZE) with the largest batch, then kept: a full-size buffer
    // up front would be 1 MB written for batches of a few quads.
    std::vector<V3F_C4B_T2F_Quad> _quads;
    GLushort _indices[INDEX_VBO_SIZE];
    GLuint _quadVAO = 0;
    GLuint _buffersVBO[2] = {0, 0}; // vertices, indices
    // The vertex buffer's storage in GL, which grows but is otherwise kept from frame to frame.
    GLsizeiptr _vertexBufferBytes = 0;
    static constexpr GLsizeiptr kInitialVertexBytes = 256 * static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad));

    ssize_t _numQuads = 0;
    bool _glViewAssigned = false;
    bool _useVAO = false;

    ssize_t _drawnBatches = 0;
    ssize_t _drawnVertices = 0;

    GroupCommandManager* _groupCommandManager = nullptr;
};

} // namespace engine
