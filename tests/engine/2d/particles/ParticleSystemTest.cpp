#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/2d/particles/ParticleSystemQuad.h"
#include "engine/director/Director.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"

using namespace engine;
using sprite_test::RGBA;

namespace {

// A system stepped by the director on the manual clock, frame by frame.
class ParticleSystemTest : public sprite_test::Stage
{
protected:
    // Emits `rate` particles per second from its own position, straight to the right at
    // `speed` points per second, 4 points wide, white, living `life` seconds; no randomness.
    static ParticleSystemQuad* makeSystem(int total, float rate, float life, float speed = 60.0f)
    {
        ParticleSystemQuad* system = ParticleSystemQuad::createWithTotalParticles(total);
        system->setDuration(ParticleSystem::DURATION_INFINITY);
        system->setEmissionRate(rate);
        system->setLife(life);
        system->setSpeed(speed);
        system->setStartSize(4);
        system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
        system->setStartColor(Color4F::WHITE);
        system->setEndColor(Color4F::WHITE);
        return system;
    }

    // The centre of a drawn quad, in the system's space.
    static Point centre(const ParticleSystemQuad* system, int index)
    {
        const V3F_C4B_T2F_Quad& q = system->getQuads()[index];
        return Point((q.bl.vertices.x + q.tr.vertices.x) / 2, (q.bl.vertices.y + q.tr.vertices.y) / 2);
    }
};

// The generator's next value mapped to [-1, 1), the way the system draws it.
float nextRandom()
{
    return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
}

// Counts its exits and its destruction, to show a self-removal happens once.
class CountingSystem : public ParticleSystemQuad
{
public:
    static CountingSystem* create(int total, int* exits, int* destroyed)
    {
        auto* system = new CountingSystem();
        system->_exits = exits;
        system->_destroyed = destroyed;
        system->initWithTotalParticles(total);
        system->autorelease();
        return system;
    }

    ~CountingSystem() override { ++*_destroyed; }
    void onExit() override
    {
        ++*_exits;
        ParticleSystemQuad::onExit();
    }

private:
    int* _exits = nullptr;
    int* _destroyed = nullptr;
};

} // namespace

TEST_F(ParticleSystemTest, SeededSystemEmitsAtItsRateAndPlacesEachParticleFromItsDraws)
{
    ParticleSystemQuad* system = makeSystem(50, 7.0f, 10.0f);
    system->setPosVar(Point(5, 3));
    system->setPositionType(ParticleSystem::PositionType::GROUPED);
    system->setPosition(32, 32);
    scene->addChild(system);

    // Every particle takes 18 draws in gravity mode with the end size tied to the start size:
    // life, x, y, eight colour channels, size, two spins, angle, speed, radial, tangential.
    constexpr int kDraws = 18;
    constexpr int kFrames = 40;
    std::vector<float> draws;
    std::srand(20261214);
    for (int i = 0; i < kDraws * 10; ++i)
        draws.push_back(nextRandom());
    std::srand(20261214);

    const float dt = 1.0f / 60.0f;
    for (int frame = 1; frame <= kFrames; ++frame) {
        step();
        // 7 a second, one frame at a time: none of these frames lands on a whole particle.
        const int expected = 7 * frame / 60;
        ASSERT_EQ(system->getParticleCount(), expected) << "frame " << frame;
        ASSERT_EQ(system->getParticleIndex(), expected) << "frame " << frame;
    }

    // Particle j came out in the first frame whose time covers j + 1 emissions, and moved
    // 60 points a second in every frame since, that one included.
    for (int j = 0; j < system->getParticleCount(); ++j) {
        const int emitted = (60 * (j + 1) + 6) / 7;
        const float x = 5.0f * draws[static_cast<size_t>(kDraws * j + 1)] + 60.0f * dt * (kFrames - emitted + 1);
        const float y = 3.0f * draws[static_cast<size_t>(kDraws * j + 2)];
        const Point c = centre(system, j);
        EXPECT_NEAR(c.x, x, 1e-3) << "particle " << j;
        EXPECT_NEAR(c.y, y, 1e-3) << "particle " << j;
        const V3F_C4B_T2F_Quad& q = system->getQuads()[j];
        EXPECT_NEAR(q.tr.vertices.x - q.bl.vertices.x, 4.0f, 1e-4);
        EXPECT_EQ(q.bl.colors, Color4B(255, 255, 255, 255));
    }
}

TEST_F(ParticleSystemTest, FiniteSystemRemovesItselfOnceWhenEmptyAndStopped)
{
    struct Case
    {
        float life;
        int removalFrame;
    };
    // Duration 0.24 s: the 15th frame's update passes it. Particles living 0.01 s die in the
    // update that emits them, so the system is empty after every frame while it still emits;
    // particles living 0.09 s outlast the duration by five frames.
    for (const Case& c : {Case{0.01f, 15}, Case{0.09f, 20}}) {
        SCOPED_TRACE(c.life);
        int exits = 0;
        int destroyed = 0;
        CountingSystem* system = CountingSystem::create(100, &exits, &destroyed);
        system->setDuration(0.24f);
        system->setEmissionRate(100);
        system->setLife(c.life);
        system->setStartSize(4);
        system->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
        system->setAutoRemoveOnFinish(true);
        scene->addChild(system);

        // Only the scene holds it from here on: it must survive its own removal until its
        // update returns (the sanitizer reports any use after the release).
        for (int frame = 1; frame < c.removalFrame; ++frame) {
            step();
            ASSERT_EQ(system->getParent(), scene) << "removed early, frame " << frame;
            ASSERT_EQ(exits, 0);
            EXPECT_TRUE(system->isActive() || system->getParticleCount() > 0) << "frame " << frame;
        }
        step();
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(scene->getChildrenCount(), 0u);

        step(10);
        EXPECT_EQ(exits, 1);
        EXPECT_EQ(destroyed, 1);
    }
}

TEST_F(ParticleSystemTest, AlreadyEmptySystemRemovesItselfWhenStopped)
{
    int exits = 0;
    int destroyed = 0;
    CountingSystem* system = CountingSystem::create(10, &exits, &destroyed);
    system->setAutoRemoveOnFinish(true);
    scene->addChild(system);
    step(3); // no emission rate: it never had a particle
    EXPECT_EQ(system->getParent(), scene);
    system->stopSystem();
    step();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(ParticleSystemTest, DurationStopsEmissionAndClampsElapsed)
{
    ParticleSystemQuad* system = makeSystem(100, 100.0f, 10.0f);
    system->setEmissionRate(75.0f);
    system->setDuration(0.09f);
    scene->addChild(system);
    step(5); // 0.083 s: still emitting
    EXPECT_TRUE(system->isActive());
    step();
    EXPECT_FALSE(system->isActive());
    EXPECT_FLOAT_EQ(system->getElapsed(), 0.09f);
    const int count = system->getParticleCount();
    EXPECT_EQ(count, 7); // 75 a second over 6 frames of 1/60 s
    step(5);
    EXPECT_EQ(system->getParticleCount(), count);
    EXPECT_FLOAT_EQ(system->getElapsed(), 0.09f);

    system->resetSystem();
    EXPECT_TRUE(system->isActive());
    step();
    EXPECT_EQ(system->getParticleCount(), 1) << "old particles die, emission starts again";
}

TEST_F(ParticleSystemTest, PositionTypeDecidesWhetherParticlesFollowTheParentOrTheSystem)
{
    using PT = ParticleSystem::PositionType;
    struct Case
    {
        PT type;
        bool moveParent; // else the system itself moves
        float shift;     // of the drawn particles in the system's own space
    };
    const Case cases[] = {
        {PT::FREE, true, -20.0f},     {PT::FREE, false, -20.0f},   // stay in the world
        {PT::RELATIVE, true, 0.0f},   {PT::RELATIVE, false, -20.0f}, // ride along with the parent
        {PT::GROUPED, true, 0.0f},    {PT::GROUPED, false, 0.0f},    // ride along with the system
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + (c.moveParent ? 1 : 0));
        Node* parent = Node::create();
        parent->setPosition(5, 5);
        scene->addChild(parent);
        ParticleSystemQuad* system = makeSystem(10, 1000.0f, 10.0f, 0.0f);
        system->setPosition(20, 20);
        system->setPositionType(c.type);
        parent->addChild(system);
        step();
        system->setEmissionRate(0); // one batch, then only movement
        ASSERT_GT(system->getParticleIndex(), 0);
        const Point before = centre(system, 0);

        if (c.moveParent)
            parent->setPosition(25, 5);
        else
            system->setPosition(40, 20);
        step();
        const Point after = centre(system, 0);
        EXPECT_NEAR(after.x - before.x, c.shift, 1e-3);
        EXPECT_NEAR(after.y - before.y, 0.0f, 1e-3);
        parent->removeFromParent();
    }
}

TEST_F(ParticleSystemTest, RelativeParticlesAreDrawnWhereTheMovedParentTakesThem)
{
    Texture2D* white = sprite_test::makeTexture("white8", 8, 8, sprite_test::solid(8, 8, {255, 255, 255, 255}));
    Node* parent = Node::create();
    scene->addChild(parent);
    ParticleSystemQuad* system = makeSystem(5, 1000.0f, 10.0f, 0.0f);
    system->setTexture(white);
    system->setStartSize(6);
    system->setPosition(16, 32);
    system->setPositionType(ParticleSystem::PositionType::RELATIVE);
    parent->addChild(system);
    step();
    system->setEmissionRate(0);
    EXPECT_RGBA_NEAR(pixel(16, 32), (RGBA{255, 255, 255, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(48, 32), (RGBA{0, 0, 0, 255}), 2);

    parent->setPosition(32, 0);
    step();
    EXPECT_RGBA_NEAR(pixel(48, 32), (RGBA{255, 255, 255, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(16, 32), (RGBA{0, 0, 0, 255}), 2);
}

TEST_F(ParticleSystemTest, AddingAtOrAboveTheTotalWritesNothing)
{
    ParticleSystemQuad* system = makeSystem(10, 0.0f, 10.0f);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(system->addParticle());
    EXPECT_TRUE(system->isFull());
    EXPECT_FALSE(system->addParticle());

    // A smaller total leaves more live particles than it allows until they die: adding must
    // still refuse (the sanitizer reports a write past the ten records).
    system->setTotalParticles(4);
    EXPECT_EQ(system->getParticleCount(), 10);
    EXPECT_FALSE(system->addParticle());
    EXPECT_EQ(system->getParticleCount(), 10);
    system->update(1.0f / 60.0f);
    EXPECT_EQ(system->getParticleCount(), 0);
}

TEST_F(ParticleSystemTest, ParticleWithoutLifeDiesInItsFirstUpdateWithoutDividingByZero)
{
    ParticleSystemQuad* system = makeSystem(4, 0.0f, 0.0f);
    system->setStartColor(Color4F(1, 0, 0, 1));
    system->setEndColor(Color4F(0, 0, 1, 0));
    system->setEndSize(10);
    system->setEndSpin(90);
    system->setEmitterMode(ParticleSystem::Mode::RADIUS);
    system->setEndRadius(50);
    ASSERT_TRUE(system->addParticle());
    const Particle& p = system->getParticles()[0];
    EXPECT_EQ(p.timeToLive, 0.0f);
    for (float v : {p.deltaColor.r, p.deltaColor.g, p.deltaColor.b, p.deltaColor.a, p.deltaSize, p.deltaRotation,
                    p.modeB.deltaRadius})
        EXPECT_EQ(v, 0.0f);

    system->update(0.0f);
    EXPECT_EQ(system->getParticleCount(), 0);

    // A whole system of such particles has no emission rate rather than an infinite one.
    system->setTotalParticles(4);
    EXPECT_EQ(system->getEmissionRate(), 0.0f);
}

TEST_F(ParticleSystemTest, EndSizeMinusOneKeepsTheStartSizeAndOtherwiseSizeMovesToTheEnd)
{
    ParticleSystemQuad* keep = makeSystem(1, 0.0f, 1.0f);
    keep->setStartSize(10);
    keep->setEndSize(ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
    ParticleSystemQuad* shrink = makeSystem(1, 0.0f, 1.0f);
    shrink->setStartSize(10);
    shrink->setEndSize(0);
    for (ParticleSystemQuad* s : {keep, shrink}) {
        s->addParticle();
        s->update(0.5f);
    }
    EXPECT_FLOAT_EQ(keep->getParticles()[0].size, 10.0f);
    EXPECT_FLOAT_EQ(shrink->getParticles()[0].size, 5.0f);
}

TEST_F(ParticleSystemTest, GravityParticleAtTheEmissionPointGetsNoRadialOrTangentialPush)
{
    ParticleSystemQuad* system = makeSystem(2, 0.0f, 10.0f, 0.0f);
    system->setRadialAccel(100);
    system->setTangentialAccel(100);
    system->setPositionType(ParticleSystem::PositionType::GROUPED);
    system->addParticle();
    system->update(0.1f);
    EXPECT_EQ(system->getParticles()[0].pos.x, 0.0f);
    EXPECT_EQ(system->getParticles()[0].pos.y, 0.0f);

    // Away from it both pushes apply: outward along x and sideways along y.
    system->setSourcePosition(Point(10, 0));
    system->addParticle();
    system->update(0.1f);
    const Particle& moved = system->getParticles()[1];
    EXPECT_NEAR(moved.modeA.dir.x, 10.0f, 1e-4);
    EXPECT_NEAR(moved.modeA.dir.y, 10.0f, 1e-4);
}

TEST_F(ParticleSystemTest, RotatedParticleTurnsItsQuadClockwise)
{
    ParticleSystemQuad* system = makeSystem(1, 0.0f, 10.0f, 0.0f);
    system->setStartSize(2);
    system->setStartSpin(90);
    system->setEndSpin(90);
    system->setPositionType(ParticleSystem::PositionType::GROUPED);
    system->addParticle();
    system->update(0.0f);
    // A quarter turn clockwise takes the bottom-left corner (-1, -1) to the top-left (-1, 1).
    const V3F_C4B_T2F_Quad& q = system->getQuads()[0];
    EXPECT_NEAR(q.bl.vertices.x, -1.0f, 1e-5);
    EXPECT_NEAR(q.bl.vertices.y, 1.0f, 1e-5);
    EXPECT_NEAR(q.tr.vertices.x, 1.0f, 1e-5);
    EXPECT_NEAR(q.tr.vertices.y, -1.0f, 1e-5);
}

TEST_F(ParticleSystemTest, BlendFunctionFollowsTheTexturesPremultiplication)
{
    Texture2D* straight = sprite_test::makeTexture("straight", 2, 2, sprite_test::solid(2, 2, {255, 0, 0, 128}), false);
    Texture2D* premultiplied =
        sprite_test::makeTexture("premultiplied", 2, 2, sprite_test::solid(2, 2, {128, 0, 0, 128}), true);

    ParticleSystemQuad* a = makeSystem(1, 0.0f, 1.0f);
    a->setTexture(straight);
    EXPECT_EQ(a->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
    EXPECT_FALSE(a->isOpacityModifyRGB());

    ParticleSystemQuad* b = makeSystem(1, 0.0f, 1.0f);
    b->setTexture(premultiplied);
    EXPECT_EQ(b->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    EXPECT_TRUE(b->isOpacityModifyRGB());
    b->setStartColor(Color4F(1, 1, 1, 0.5f));
    b->addParticle();
    b->update(0.0f);
    EXPECT_EQ(b->getQuads()[0].bl.colors, Color4B(127, 127, 127, 127));

    b->setBlendAdditive(true);
    EXPECT_TRUE(b->isBlendAdditive());
    b->setBlendAdditive(false);
    EXPECT_EQ(b->getBlendFunc(), BlendFunc::ALPHA_PREMULTIPLIED);
    a->setBlendAdditive(false);
    EXPECT_EQ(a->getBlendFunc(), BlendFunc::ALPHA_NON_PREMULTIPLIED);
}

TEST_F(ParticleSystemTest, TextureCoordinatesCoverTheWholeTexture)
{
    Texture2D* texture = sprite_test::makeTexture("t8x4", 8, 4, sprite_test::solid(8, 4, {1, 2, 3, 255}));
    ParticleSystemQuad* system = makeSystem(3, 0.0f, 1.0f);
    system->setTexture(texture);
    for (int i = 0; i < 3; ++i) {
        const V3F_C4B_T2F_Quad& q = system->getQuads()[i];
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.0f);
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0.0f);
        EXPECT_FLOAT_EQ(q.br.texCoords.u, 1.0f);
        EXPECT_FLOAT_EQ(q.br.texCoords.v, 1.0f);
    }
}

TEST_F(ParticleSystemTest, GrowingTheTotalKeepsTextureCoordinatesAndIndices)
{
    Texture2D* texture = sprite_test::makeTexture("white4", 4, 4, sprite_test::solid(4, 4, {255, 255, 255, 255}));
    ParticleSystemQuad* system = makeSystem(2, 0.0f, 1.0f);
    system->setTexture(texture);
    system->setTotalParticles(300);
    EXPECT_EQ(system->getTotalParticles(), 300);
    EXPECT_FLOAT_EQ(system->getEmissionRate(), 300.0f);
    const V3F_C4B_T2F_Quad& last = system->getQuads()[299];
    EXPECT_FLOAT_EQ(last.br.texCoords.u, 1.0f);
    const GLushort* indices = system->getIndices();
    EXPECT_EQ(indices[299 * 6 + 0], 299 * 4);
    EXPECT_EQ(indices[299 * 6 + 5], 299 * 4 + 1);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(system->addParticle());
    EXPECT_FALSE(system->addParticle());

    // Past what 16-bit indices can address: refused, nothing changes.
    system->setTotalParticles(ParticleSystem::MAX_TOTAL_PARTICLES + 1);
    EXPECT_EQ(system->getTotalParticles(), 300);
    EXPECT_EQ(ParticleSystemQuad::createWithTotalParticles(ParticleSystem::MAX_TOTAL_PARTICLES + 1), nullptr);
    EXPECT_EQ(ParticleSystemQuad::createWithTotalParticles(-1), nullptr);
}

TEST_F(ParticleSystemTest, GrowingBackWithinTheAllocationCoversTheTextureInEveryQuad)
{
    // Shrunk, given its texture, then grown back without a new allocation.
    Texture2D* texture = sprite_test::makeTexture("t4x4", 4, 4, sprite_test::solid(4, 4, {255, 255, 255, 255}));
    ParticleSystemQuad* system = makeSystem(4, 0.0f, 1.0f);
    system->setTotalParticles(1);
    system->setTexture(texture);
    system->setTotalParticles(4);
    ASSERT_EQ(system->getTotalParticles(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const V3F_C4B_T2F_Quad& q = system->getQuads()[i];
        EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.0f);
        EXPECT_FLOAT_EQ(q.tl.texCoords.v, 0.0f);
        EXPECT_FLOAT_EQ(q.br.texCoords.u, 1.0f);
        EXPECT_FLOAT_EQ(q.br.texCoords.v, 1.0f);
    }
}

TEST_F(ParticleSystemTest, MoreLiveParticlesThanTheRendererBufferAreAllDrawn)
{
    const int total = Renderer::VBO_SIZE + 100;
    ParticleSystemQuad* system = makeSystem(total, 0.0f, 10.0f, 0.0f);
    system->setTexture(sprite_test::makeTexture("w2", 2, 2, sprite_test::solid(2, 2, {255, 255, 255, 255})));
    for (int i = 0; i < total; ++i)
        system->addParticle();
    scene->addChild(system);
    step();
    EXPECT_EQ(system->getParticleIndex(), total);
    EXPECT_EQ(director->getRenderer()->getDrawnVertices(), static_cast<ssize_t>(total) * 6);
}

TEST_F(ParticleSystemTest, DescriptionNamesTagAndTotal)
{
    ParticleSystemQuad* system = makeSystem(12, 0.0f, 1.0f);
    system->setTag(7);
    EXPECT_EQ(system->getDescription(), "<ParticleSystemQuad | Tag = 7, Total Particles = 12>");
    ParticleSystemQuad* byDefault = ParticleSystemQuad::create();
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(byDefault->getTotalParticles(), 150);
}
