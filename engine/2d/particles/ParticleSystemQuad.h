#pragma once

#include <GLES2/gl2.h>

#include <string>

#include "engine/2d/particles/ParticleSystem.h"
#include "engine/renderer/QuadCommand.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/RenderTypes.h"

namespace engine {

// A particle system drawn as one textured, tinted and turned square per live particle,
// queued with the renderer as quad commands.
class ParticleSystemQuad : public ParticleSystem
{
public:
    // A system of 150 particles, to be configured in code.
    static ParticleSystemQuad* create();
    // Loaded from a particle property list; null when it cannot be loaded.
    static ParticleSystemQuad* create(const std::string& plistFile);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystemQuad() override;

    std::string getDescription() const override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    void updateQuadWithParticle(Particle* particle, const Point& newPosition) override;
    void postStep() override;
    void setTotalParticles(int totalParticles) override;
    void setTexture(Texture2D* texture) override;
    bool initWithTotalParticles(int numberOfParticles) override;

    // Sets every quad's texture coordinates to `rect` (in points) of the texture.
    void initTexCoordsWithRect(const Rect& rect);

    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    const GLushort* getIndices() const { return _indices; }

protected:
    ParticleSystemQuad();

private:
    static ParticleSystemQuad* finishCreate(ParticleSystemQuad* system, bool initialised);

    // Quad i uses vertices 4i..4i+3.
    void initIndices();
    // The vertex and index buffers for the allocated count, inside a vertex array object
    // where the configuration allows one.
    void setupBuffers();
    void releaseBuffers();

    V3F_C4B_T2F_Quad* _quads = nullptr; // calloc'ed, one per allocated particle
    GLushort* _indices = nullptr;       // calloc'ed, six per allocated particle
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0}; // vertices, indices
    bool _hasBuffers = false;
    // The renderer's buffer holds a bounded number of quads; more live particles than that
    // are drawn with one command per full buffer.
    static constexpr int kQuadCommands = (MAX_TOTAL_PARTICLES + Renderer::VBO_SIZE - 1) / Renderer::VBO_SIZE;
    QuadCommand _quadCommands[kQuadCommands];
};

} // namespace engine
