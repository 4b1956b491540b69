/*
 * Checks that the bundled fonts and particle effects load through the engine's loaders, and that
 * whole rounds and their result screens log nothing that reads like a failure. Each test clears
 * the collected lines, lets PlayFixture build the window and game state, then points the engine
 * log at keepLine so every later line is stored. complaints() scans the stored lines for failure
 * words.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/2d/particles/ParticleSystemQuad.h"
#include "engine/2d/text/BMFontConfiguration.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Log.h"
#include "game/results/GameOverLayer.h"
#include "tests/game/PlayFixture.h"

namespace {

std::mutex s_linesLock;
std::vector<std::string> s_lines;

void keepLine(const char* line)
{
    std::lock_guard<std::mutex> lock(s_linesLock);
    s_lines.emplace_back(line);
}

// The bundle read through the engine's own loaders, and the screens built on it without a
// single complaint about a missing file, frame or text.
class BundleInUse : public game_test::PlayFixture
{
protected:
    void SetUp() override
    {
        // Cleared before the fixture is built so that lines from an earlier test are never counted
        // here.
        s_lines.clear();
        PlayFixture::SetUp();
        // After the director is made: its console takes the log for itself.
        engine::setLogSink(&keepLine);
    }
    void TearDown() override
    {
        PlayFixture::TearDown();
        // Reset only after the fixture's teardown, so lines logged while the scene is torn down
        // are still collected.
        engine::setLogSink(nullptr);
    }
    std::vector<std::string> complaints()
    {
        std::vector<std::string> bad;
        for (const std::string& line : s_lines) {
            // Matching is by case-sensitive substring, so "fail" also catches "failed" and
            // "failure"; the break keeps a line from being added twice.
            for (const char* word : {"not found", "cannot", "could not", "no sprite frame", "missing", "no frame",
                                     "fail"}) {
                if (line.find(word) != std::string::npos) {
                    bad.push_back(line);
                    break;
                }
            }
        }
        return bad;
    }
};

TEST_F(BundleInUse, TheNumberFontHasEveryDigitTheTimesUse)
{
    engine::BMFontConfiguration* font = engine::BMFontConfiguration::create("number.fnt");
    ASSERT_NE(font, nullptr);
    std::set<unsigned int> expected;
    // Twelve codes: the ten digits, the dot and the apostrophe, the same characters a time such as
    // "12.345''" uses.
    for (char c : std::string("0123456789.'"))
        expected.insert(static_cast<unsigned char>(c));
    EXPECT_EQ(font->getCharacterSet(), expected);
    engine::Label* time = engine::Label::createWithBMFont("number.fnt", "12.345''");
    ASSERT_NE(time, nullptr);
    // Over 100 points wide shows that the glyphs were laid out, not left out.
    EXPECT_GT(time->getContentSize().width, 100);
}

TEST_F(BundleInUse, BothEffectsLoadWithTheirTexturesAndEnd)
{
    for (const char* effect : {"bomb3.plist", "bomb.plist"}) {
        engine::ParticleSystemQuad* system = engine::ParticleSystemQuad::create(effect);
        ASSERT_NE(system, nullptr) << effect;
        EXPECT_NE(system->getTexture(), nullptr) << effect;
        EXPECT_GT(system->getDuration(), 0) << effect << " must be finite";
        EXPECT_GT(system->getTotalParticles(), 0) << effect;
    }
}

TEST_F(BundleInUse, ARoundAndItsResultComplainAboutNothing)
{
    for (int n = 2; n <= 6; ++n) {
        // Difficulty n with hero n, so the five rounds cover difficulties and heroes 2 to 6 in
        // mode 1.
        GameScene* g = startRound(n, 1, n);
        frames(200); // blocks, jumps, a hit and its burst
        GameOverLayer* layer = GameOverLayer::create();
        layer->initWithTime(61.0); // a new best, fireworks and the unlock notices
        g->addChild(layer, 2, GameScene::kResultTag);
        frames(120);
    }
    // Compared with an empty vector so that a failure prints every offending line.
    EXPECT_EQ(complaints(), std::vector<std::string>{});
}

} // namespace
