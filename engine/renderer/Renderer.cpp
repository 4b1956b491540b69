/*
 * Collects render commands into numbered queues during a frame and draws them all in one pass.
 * Commands go to the queue on top of the group stack. render sorts each queue by global z, then
 * walks queue 0, descending into other queues through group commands. Quad commands are copied
 * into one shared vertex array, transformed to world space, and drawn in runs of equal material
 * and flags. Custom commands, batch commands and group boundaries flush the pending quads first,
 * so the drawing order follows the queue order, and clean empties everything after each frame.
 */
#include "engine/renderer/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/vec4.hpp>

#include "engine/base/Configuration.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/MatrixStack.h"
#include "engine/renderer/BatchCommand.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/GLCalls.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/GroupCommand.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/QuadLayout.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/TexelExact.h"
#include "engine/renderer/Texture2D.h"

namespace engine {

namespace {

// True when all four corners of every quad carry 255,255,255,255; a count of 0 also gives true.
bool allOpaqueWhite(const V3F_C4B_T2F_Quad* quads, ssize_t count)
{
    const Color4B white(255, 255, 255, 255);
    for (ssize_t i = 0; i < count; ++i) {
        const V3F_C4B_T2F_Quad& q = quads[i];
        if (!(q.tl.colors == white && q.bl.colors == white && q.tr.colors == white && q.br.colors == white))
            return false;
    }
    return true;
}

} // namespace

bool compareRenderCommand(RenderCommand* a, RenderCommand* b)
{
    // Orders by global z only; commands with equal z keep their order because the sort is stable.
    return a->getGlobalOrder() < b->getGlobalOrder();
}

// ---- RenderQueue ----

void RenderQueue::push_back(RenderCommand* command)
{
    // Commands are split into three buckets by the sign of z. The zero bucket needs no sorting and
    // keeps insertion order, and operator[] reads the negative, zero and positive buckets in that
    // order.
    const float z = command->getGlobalOrder();
    if (z < 0.0f)
        _queueNegZ.push_back(command);
    else if (z > 0.0f)
        _queuePosZ.push_back(command);
    else
        _queue0.push_back(command);
}

ssize_t RenderQueue::size() const
{
    return static_cast<ssize_t>(_queueNegZ.size() + _queue0.size() + _queuePosZ.size());
}

void RenderQueue::sort()
{
    // Stable, so commands of equal z are drawn in the order they were added.
    std::stable_sort(_queueNegZ.begin(), _queueNegZ.end(), compareRenderCommand);
    // The zero bucket is skipped because all its keys are equal.
    std::stable_sort(_queuePosZ.begin(), _queuePosZ.end(), compareRenderCommand);
}

// Indexes the three buckets as one sequence. For example, with 2 negative and 3 zero-z commands,
// index 4 gives _queue0[2] and index 5 gives _queuePosZ[0]. Any index out of range gives null.
RenderCommand* RenderQueue::operator[](ssize_t index) const
{
    if (index < 0)
        return nullptr;
    size_t i = static_cast<size_t>(index);
    if (i < _queueNegZ.size())
        return _queueNegZ[i];
    i -= _queueNegZ.size();
    if (i < _queue0.size())
        return _queue0[i];
    i -= _queue0.size();
    if (i < _queuePosZ.size())
        return _queuePosZ[i];
    return nullptr;
}

void RenderQueue::clear()
{
    _queueNegZ.clear();
    _queue0.clear();
    _queuePosZ.clear();
}

// ---- Renderer ----

Renderer::Renderer()
    : _indices()
{
    // Queue 0 and a stack bottom of 0 exist from construction; _visiting keeps one flag per queue,
    // parallel to _renderGroups.
    _groupCommandManager = new GroupCommandManager(this);
    _commandGroupStack.push(0);
    _renderGroups.emplace_back();
    _visiting.push_back(0);
    _batchedQuadCommands.reserve(64);
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    _groupCommandManager->forgetRenderer();
    _groupCommandManager->release();

    if (_untintedProgram)
        _untintedProgram->release();
    // The buffers and the VAO are created only by initGLView, so they are deleted only when that
    // has run.
    if (_glViewAssigned) {
        gles::DeleteBuffers(2, _buffersVBO);
        if (_useVAO) {
            gles::DeleteVertexArrays(1, &_quadVAO);
            GL::bindVAO(0);
        }
    }
}

void Renderer::initGLView()
{
    // Repeated calls do nothing. render draws nothing until this has run once.
    if (_glViewAssigned)
        return;
    setupIndices();
    setupBuffer();
    _glViewAssigned = true;
}

void Renderer::setupIndices()
{
    // The index pattern for the whole buffer never changes, so it is filled once here and uploaded
    // to the element buffer during setup.
    fillQuadIndices(_indices, VBO_SIZE);
}

void Renderer::setupBuffer()
{
    // A VAO needs both the configuration's support and the loaded entry points; without one, the
    // attributes are set again on every draw.
    _useVAO = Configuration::getInstance()->supportsShareableVAO() && gles::hasVertexArrayFunctions();
    if (_useVAO)
        setupVBOAndVAO();
    else
        setupVBO();
}

void Renderer::setupVBOAndVAO()
{
    gles::GenVertexArrays(1, &_quadVAO);
    GL::bindVAO(_quadVAO);

    gles::GenBuffers(2, _buffersVBO);

    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // reserveVertexStorage allocates on whatever is bound to GL_ARRAY_BUFFER, so the vertex buffer
    // is bound first.
    reserveVertexStorage(kInitialVertexBytes);

    // These enables belong to the VAO, not to the state cache's view of VAO 0.
    gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_POSITION);
    gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_COLOR);
    gles::EnableVertexAttribArray(GLProgram::VERTEX_ATTRIB_TEX_COORD);
    setQuadVertexAttribPointers();

    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    // The element-buffer binding is part of VAO state, so binding it while the VAO is bound
    // attaches the indices to it.
    gles::BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(_indices), _indices, GL_STATIC_DRAW);

    // The VAO is unbound before the element buffer is, because unbinding the element buffer while
    // the VAO is bound would detach it from the VAO.
    GL::bindVAO(0);
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);
}

void Renderer::setupVBO()
{
    gles::GenBuffers(2, _buffersVBO);
    // VAO 0 is bound first so that the element-buffer bind below does not land in whichever VAO
    // was bound before.
    GL::bindVAO(0);

    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    reserveVertexStorage(kInitialVertexBytes);
    gles::BindBuffer(GL_ARRAY_BUFFER, 0);

    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    gles::BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(_indices), _indices, GL_STATIC_DRAW);
    gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Renderer::reserveVertexStorage(GLsizeiptr bytes)
{
    gles::BufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
    // Records the store's size so that uploadQuads knows when it must grow.
    _vertexBufferBytes = bytes;
}

void Renderer::uploadQuads(GLsizeiptr bytes)
{
    // Storage made anew for every upload is a fresh allocation in the driver each time (and
    // of a new size each frame); it is kept instead, doubled when a batch outgrows it, and
    // only the used range is written.
    if (bytes > _vertexBufferBytes) {
        // The store grows to at least double its size and at least the batch's size, capped at a
        // full buffer. For example, with 96000 bytes stored and a 150000-byte batch, 192000 bytes
        // are reserved, provided that is below the cap.
        constexpr GLsizeiptr most = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad)) * VBO_SIZE;
        reserveVertexStorage(std::min(most, std::max(bytes, 2 * _vertexBufferBytes)));
    }
    // Writes only the used prefix; the caller must already have bound the vertex buffer.
    gles::BufferSubData(GL_ARRAY_BUFFER, 0, bytes, _quads.data());
}

void Renderer::addCommand(RenderCommand* command)
{
    if (!command)
        return;
    // The queue is the one pushed most recently by pushGroup, or 0 when none is pushed.
    const int queue = _commandGroupStack.top();
    if (queue < 0 || queue >= static_cast<int>(_renderGroups.size())) {
        log("Renderer: no render queue %d; the command is dropped", queue);
        return;
    }
    _renderGroups[static_cast<size_t>(queue)].push_back(command);
}

void Renderer::pushGroup(int renderQueueID)
{
    // The id is not checked here; addCommand checks it when a command arrives.
    _commandGroupStack.push(renderQueueID);
}

void Renderer::popGroup()
{
    // The default queue stays at the bottom.
    if (_commandGroupStack.size() > 1)
        _commandGroupStack.pop();
}

int Renderer::createRenderQueue()
{
    // Each new queue gets its own visiting flag, and the id returned is its index in
    // _renderGroups.
    _renderGroups.emplace_back();
    _visiting.push_back(0);
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::render()
{
    if (_glViewAssigned) {
        _drawnBatches = 0;
        _drawnVertices = 0;
        // Every queue is sorted once, before queue 0 is walked.
        for (RenderQueue& queue : _renderGroups)
            queue.sort();
        // Fetched every frame. Only quads drawn with this program can get the untinted or
        // texel-centre flags.
        _tintedProgram = ShaderCache::getInstance()->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        _viewportKnown = false;
        // The untinted program is created at most once, on the first frame the tinted program
        // exists. If creation returns null, it is not tried again.
        if (!_untintedTried && _tintedProgram) {
            _untintedTried = true;
            _untintedProgram = ShaderCache::createUntintedQuadProgram();
        }
        visitRenderQueue(0);
        flush();
    }
    // Runs even without a GL view, so commands are never kept past the frame.
    clean();
}

void Renderer::clean()
{
    for (RenderQueue& queue : _renderGroups)
        queue.clear();
    _batchedQuadCommands.clear();
    _batchedFlags.clear();
    _numQuads = 0;
    // The next batch compares against id 0 and no flags, so its first material is bound unless
    // that id is 0 and no flag is set.
    _lastMaterialID = 0;
    _lastFlags = 0;
}

void Renderer::flush()
{
    drawBatchedQuads();
    // Cleared after drawing because whatever runs next may change GL state; this makes the next
    // batch bind its material again.
    _lastMaterialID = 0;
    _lastFlags = 0;
}

void Renderer::visitRenderQueue(int renderQueueID)
{
    // Marks the queue as being walked, so that a group command pointing back at it is ignored.
    _visiting[static_cast<size_t>(renderQueueID)] = 1;

    // The queue is looked up for every command: a command's draw may create queues (a group
    // command made on first use), which moves them all.
    const ssize_t size = _renderGroups[static_cast<size_t>(renderQueueID)].size();
    for (ssize_t index = 0; index < size; ++index) {
        RenderCommand* command = _renderGroups[static_cast<size_t>(renderQueueID)][index];
        if (!command)
            break; // emptied by a draw
        switch (command->getType()) {
        case RenderCommand::Type::QUAD_COMMAND: {
            auto* cmd = static_cast<QuadCommand*>(command);
            const ssize_t count = cmd->getQuadCount();
            // One command must fit the shared buffer on its own; a larger one would write
            // past its end, so it is refused.
            if (count < 0 || count > VBO_SIZE || (count > 0 && !cmd->getQuads())) {
                log("Renderer: a quad command of %zd quads does not fit the buffer of %d; skipped",
                    static_cast<ssize_t>(count), VBO_SIZE);
                break;
            }
            // Pending quads are drawn before appending, so a batch never holds more than VBO_SIZE
            // quads, the range the index buffer covers.
            if (_numQuads + count > VBO_SIZE)
                drawBatchedQuads();
            _batchedQuadCommands.push_back(cmd);
            const ssize_t room = static_cast<ssize_t>(_quads.size());
            // The CPU array grows the same way as the GL store: at least double, at least enough,
            // capped at VBO_SIZE. For example, with room for 100, 30 held and 80 new, it grows to
            // 200.
            if (_numQuads + count > room)
                _quads.resize(static_cast<size_t>(std::min<ssize_t>(VBO_SIZE, std::max(_numQuads + count, 2 * room))));
            V3F_C4B_T2F_Quad* const quads = _quads.data() + _numQuads;
            if (count > 0) {
                std::memcpy(quads, cmd->getQuads(), sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(count));
                // Positions are baked into world space here, so commands with different
                // model-views can share one draw.
                convertToWorldCoordinates(quads, count, cmd->getModelView());
            }
            // Under the standard program, quads that are opaque white throughout come out as
            // their texels: the program without the colour gives the same pixels for less work.
            // Quads that sample only texel centres come out the same under nearest filtering.
            uint8_t flags = 0;
            if (cmd->getGLProgram() == _tintedProgram && _tintedProgram) {
                // Untinting needs the untinted program to exist; the texel-centre check does not.
                if (_untintedProgram && allOpaqueWhite(quads, count))
                    flags |= kUntinted;
                if (samplesTexelCentres(cmd, quads, count))
                    flags |= kTexelCentres;
            }
            // _batchedFlags holds one entry per batched command, parallel to _batchedQuadCommands,
            // including commands with zero quads.
            _batchedFlags.push_back(flags);
            _numQuads += count;
            break;
        }
        case RenderCommand::Type::GROUP_COMMAND: {
            // Quads queued before the group are drawn before its contents.
            flush();
            _viewportKnown = false;
            const int groupID = static_cast<GroupCommand*>(command)->getRenderQueueID();
            // Queue 0 is the frame itself, and a queue already being drawn would recurse forever.
            if (groupID > 0 && groupID < static_cast<int>(_renderGroups.size()) &&
                !_visiting[static_cast<size_t>(groupID)])
                visitRenderQueue(groupID);
            break;
        }
        case RenderCommand::Type::CUSTOM_COMMAND:
            flush();
            // Runs after the flush, so its GL calls come after the quads queued before it.
            static_cast<CustomCommand*>(command)->execute();
            _viewportKnown = false; // it may have drawn elsewhere (into a texture)
            break;
        case RenderCommand::Type::BATCH_COMMAND:
            flush();
            static_cast<BatchCommand*>(command)->execute();
            _viewportKnown = false;
            break;
        default:
            break;
        }
    }

    // Cleared on the way out, so a later group command in the same frame can walk this queue
    // again.
    _visiting[static_cast<size_t>(renderQueueID)] = 0;
}

bool Renderer::samplesTexelCentres(const QuadCommand* cmd, const V3F_C4B_T2F_Quad* quads, ssize_t count)
{
    const Texture2D* texture = Texture2D::forName(cmd->getTextureID());
    // drawBatchedQuads puts GL_LINEAR back after a flagged draw, so only textures passing these
    // checks may be flagged.
    if (!texture || !texture->isAntialiased() || texture->hasMipmaps())
        return false;
    if (!_viewportKnown) {
        // Queried at most once until a new frame or a group, custom or batch command clears
        // _viewportKnown.
        gles::GetIntegerv(GL_VIEWPORT, _viewport);
        _viewportKnown = true;
    }
    // Uses whatever projection is current on the matrix stack at the time of the check.
    return quadsSampleTexelCentres(quads, count, MatrixStack::get(MatrixStack::Mode::PROJECTION), _viewport,
                                   static_cast<float>(texture->getPixelsWide()),
                                   static_cast<float>(texture->getPixelsHigh()));
}

void Renderer::convertToWorldCoordinates(V3F_C4B_T2F_Quad* quads, ssize_t quantity, const Mat4& modelView)
{
    for (ssize_t i = 0; i < quantity; ++i) {
        V3F_C4B_T2F* corners[4] = {&quads[i].tl, &quads[i].bl, &quads[i].tr, &quads[i].br};
        for (V3F_C4B_T2F* corner : corners) {
            Vertex3F& v = corner->vertices;
            // Applies the full 4×4 matrix with w = 1; the resulting w is dropped, not divided by.
            const glm::vec4 world = modelView * glm::vec4(v.x, v.y, v.z, 1.0f);
            v.x = world.x;
            v.y = world.y;
            v.z = world.z;
        }
    }
}

void Renderer::drawBatchedQuads()
{
    // With nothing batched, GL state is left untouched.
    if (_numQuads <= 0 || _batchedQuadCommands.empty())
        return;

    const GLsizeiptr bytes = static_cast<GLsizeiptr>(sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(_numQuads));
    gles::BindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // uploadQuads writes to whatever is bound, so the vertex buffer is bound first.
    uploadQuads(bytes);
    if (_useVAO) {
        // The attribute pointers in the VAO recorded their buffer at setup, so the array-buffer
        // binding is not needed for the draw.
        gles::BindBuffer(GL_ARRAY_BUFFER, 0);
        GL::bindVAO(_quadVAO);
    } else {
        // Without a VAO, the attributes are pointed at the freshly filled buffer before every
        // draw.
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setQuadVertexAttribPointers();
        gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    }

    // Starts from the material bound last, so a batch split at VBO_SIZE carries on without binding
    // it again.
    uint32_t materialID = _lastMaterialID;
    uint8_t flags = _lastFlags;
    ssize_t startQuad = 0;
    ssize_t pending = 0;
    // Draws the run of quads gathered since the last change of material or flags. startQuad sets
    // the byte offset into the index buffer; for example, quad 10 starts at 10·6·2 = 120 bytes.
    auto drawPending = [&]() {
        if (pending <= 0)
            return;
        // Only linear-filtered textures without mipmaps are flagged: they go back to linear.
        if (flags & kTexelCentres) {
            // Acts on the texture that useMaterial bound, for this draw only.
            gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        gles::DrawElements(GL_TRIANGLES, static_cast<GLsizei>(pending * 6), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(startQuad) * 6 * sizeof(GLushort)));
        if (flags & kTexelCentres) {
            gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gles::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }
        // The counters record draw calls and indices, six per quad, for the frame.
        _drawnBatches += 1;
        _drawnVertices += pending * 6;
        startQuad += pending;
        pending = 0;
    };

    for (size_t c = 0; c < _batchedQuadCommands.size(); ++c) {
        QuadCommand* cmd = _batchedQuadCommands[c];
        const uint8_t own = _batchedFlags[c];
        // A change in either the id or the flags starts a new draw, because the flags pick the
        // program and the filtering.
        if (cmd->getMaterialID() != materialID || own != flags) {
            drawPending();
            cmd->useMaterial((own & kUntinted) ? _untintedProgram : cmd->getGLProgram());
            materialID = cmd->getMaterialID();
            flags = own;
            _lastMaterialID = materialID;
            _lastFlags = own;
        }
        // A command with zero quads still binds its material but adds nothing to draw.
        pending += cmd->getQuadCount();
    }
    drawPending();

    if (_useVAO) {
        GL::bindVAO(0);
    } else {
        gles::BindBuffer(GL_ARRAY_BUFFER, 0);
        gles::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    _batchedQuadCommands.clear();
    _batchedFlags.clear();
    _numQuads = 0;
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    const Size screen = EngineContext::get()->getWinSize();
    const float hw = screen.width / 2.0f;
    const float hh = screen.height / 2.0f;

    const float hx = size.width / 2.0f;
    const float hy = size.height / 2.0f;
    // The centre of the node's box in screen coordinates, shifted so that the screen centre is the
    // origin.
    glm::vec4 centre = transform * glm::vec4(hx, hy, 0.0f, 1.0f);
    centre.x -= hw;
    centre.y -= hh;

    // Column-major: m0 = [0][0], m1 = [0][1], m4 = [1][0], m5 = [1][1].
    const float m0 = transform[0][0];
    const float m1 = transform[0][1];
    const float m4 = transform[1][0];
    const float m5 = transform[1][1];
    // The half-extent of the transformed box along x, taken as the larger of its two projected
    // diagonals. For example, a 100×50 box rotated by 90° (m0 = 0, m4 = -1) gives wx = 25.
    const float wx = std::max(std::fabs(hx * m0 + hy * m4), std::fabs(hx * m0 - hy * m4));
    const float wy = std::max(std::fabs(hx * m1 + hy * m5), std::fabs(hx * m1 - hy * m5));

    // The box counts as visible when its nearest edge lies strictly inside the half-screen on both
    // axes; an edge exactly on the border counts as hidden.
    return std::fabs(centre.x) - wx < hw && std::fabs(centre.y) - wy < hh;
}

} // namespace engine
