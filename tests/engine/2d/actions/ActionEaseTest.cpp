/*
 * Checks the tween functions at five points and the ease actions built on them, using ActionBench
 * probes whose log records each start, progress value and stop. Eases must pass the bent progress
 * to their inner action, swap curves when reversed, copy their inner action when cloned, and give
 * null for a null or unreversible inner action. The last tests cover the instant actions
 * CallFuncN, CallFunc and ExtraAction, and the description string.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/actions/TweenFunction.h"
#include "tests/engine/2d/actions/ActionTestSupport.h"

using namespace engine;
using action_test::ActionBench;
using action_test::Probe;

namespace {

TEST(TweenFunctions, ValuesAcrossTheRange)
{
    struct Case
    {
        float t;
        float sineIn;
        float sineOut;
        float backInOut;
    };
    // sineIn and sineOut mirror each other as sineIn(t) = 1 − sineOut(1 − t); at 0.25 that is 1 −
    // 0.9238795 = 0.0761205. backInOut is point-symmetric about (0.5, 0.5), dipping to −0.0997
    // before the middle and overshooting to 1.0997 after it.
    const std::vector<Case> cases = {
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.25f, 0.0761205f, 0.3826834f, -0.0996818f},
        {0.5f, 0.2928932f, 0.7071068f, 0.5f},
        {0.75f, 0.6173166f, 0.9238795f, 1.0996818f},
        {1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(tweenfunc::sineEaseIn(c.t), c.sineIn, 1e-5f) << "t = " << c.t;
        EXPECT_NEAR(tweenfunc::sineEaseOut(c.t), c.sineOut, 1e-5f) << "t = " << c.t;
        EXPECT_NEAR(tweenfunc::backEaseInOut(c.t), c.backInOut, 1e-5f) << "t = " << c.t;
    }
}

TEST(Eases, InnerActionSeesTheBentProgress)
{
    ActionBench b;
    b.manager->addAction(EaseSineIn::create(b.probe("in", 1.0f)), b.node("A"), false);
    b.manager->addAction(EaseSineOut::create(b.probe("out", 1.0f)), b.node("B"), false);
    // The first frame starts both actions at progress 0. The second, half way through, shows each
    // curve's value at 0.5 from the table above.
    EXPECT_EQ(b.frame(0.5f), "in:0.00 out:0.00 | A+ B+ d=0");
    EXPECT_EQ(b.frame(0.5f), "in:0.29 out:0.71 | A+ B+ d=0");
    // The ease's stop reaches the inner action.
    EXPECT_EQ(b.frame(0.5f), "in:1.00 in:stop out:1.00 out:stop | A- B- d=2");
}

TEST(Eases, ReverseSwapsTheCurveAndReversesTheInnerAction)
{
    ActionBench b;
    Probe* inner = b.probe("p", 2.0f);
    struct Case
    {
        ActionEase* ease;
        const char* reversedKind; // by the curve at 0.25
        float expectedAtQuarter;
    };
    // All three eases wrap the same inner probe, so its reversed and cloned forms are checked
    // against that one object.
    const std::vector<Case> cases = {
        {EaseSineIn::create(inner), "sine out", tweenfunc::sineEaseOut(0.25f)},
        {EaseSineOut::create(inner), "sine in", tweenfunc::sineEaseIn(0.25f)},
        {EaseBackInOut::create(inner), "back in-out", tweenfunc::backEaseInOut(0.25f)},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.ease->getDuration(), 2.0f);
        EXPECT_EQ(c.ease->getInnerAction(), inner);

        // Reversing an ease also reverses its inner action; the reversed probe carries the name
        // with a trailing quote.
        ActionEase* reversed = c.ease->reverse();
        ASSERT_NE(reversed, nullptr) << c.reversedKind;
        auto* reversedInner = dynamic_cast<Probe*>(reversed->getInnerAction());
        ASSERT_NE(reversedInner, nullptr);
        EXPECT_EQ(reversedInner->name(), "p'");

        b.log.clear();
        reversed->update(0.25f);
        // The reversed ease feeds the other curve's value to the reversed probe. Sine in becomes
        // sine out, sine out becomes sine in, and back in-out stays itself.
        EXPECT_EQ(b.log, (action_test::Log{StringUtils::format("p':%.2f", c.expectedAtQuarter)})) << c.reversedKind;

        // Clone copies the inner action rather than sharing it, keeping its duration.
        ActionEase* copy = c.ease->clone();
        EXPECT_NE(copy->getInnerAction(), inner);
        EXPECT_FLOAT_EQ(copy->getDuration(), 2.0f);
    }
}

TEST(Eases, NullInnerGivesNull)
{
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);
    EXPECT_EQ(EaseSineOut::create(nullptr), nullptr);
    EXPECT_EQ(EaseBackInOut::create(nullptr), nullptr);
    // An inner action that cannot be reversed leaves the reversed ease null.
    EXPECT_EQ(EaseSineIn::create(ScaleTo::create(1.0f, 2.0f))->reverse(), nullptr);
}

TEST(InstantActions, CallFuncNGetsItsNodeAndClonesKeepTheFunction)
{
    ActionBench b;
    Node* seen = nullptr;
    CallFuncN* call = CallFuncN::create([&seen](Node* node) { seen = node; });
    // The clone still calls the captured lambda. On its first frame it passes node A and is
    // finished, so the report already shows A-.
    b.manager->addAction(call->clone(), b.node("A"), false);
    EXPECT_EQ(b.frame(0.5f), "| A- d=0");
    EXPECT_EQ(seen, b.node("A"));

    int calls = 0;
    CallFunc* plain = CallFunc::create([&calls] { ++calls; });
    // Both reverse and clone keep the function, so it runs twice.
    plain->reverse()->execute();
    plain->clone()->execute();
    EXPECT_EQ(calls, 2);
    CallFunc::create(nullptr)->execute(); // an empty function does nothing

    // ExtraAction counts as done from the start, has no duration, and still yields a clone and a
    // reverse.
    ExtraAction* extra = ExtraAction::create();
    EXPECT_TRUE(extra->isDone());
    EXPECT_EQ(extra->getDuration(), 0.0f);
    EXPECT_NE(extra->clone(), nullptr);
    EXPECT_NE(extra->reverse(), nullptr);
}

TEST(InstantActions, DescriptionNamesTheTag)
{
    CallFunc* call = CallFunc::create(nullptr);
    // The description shows only the tag, which is -1 until one is set; MoveBy gives the same
    // text.
    EXPECT_EQ(call->getDescription(), "<Action | Tag = -1");
    call->setTag(12);
    EXPECT_EQ(call->getDescription(), "<Action | Tag = 12");
    EXPECT_EQ(MoveBy::create(1.0f, Point(1, 1))->getDescription(), "<Action | Tag = -1");
}

} // namespace
