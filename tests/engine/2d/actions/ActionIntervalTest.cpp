/*
 * Tests interval actions through ActionBench. A table of timing cases runs frame by frame through
 * the bench's action manager, with chosen node fields appended to each frame's report. Further
 * tests check duration rules and how moves, rotations, scales and fades reach their values. Others
 * check what reverse and clone copy, what composite actions pass to their inner actions when
 * driven by hand, and that a RepeatForever ends only when removed. The first frame after an action
 * is added only starts it at progress 0, so that frame's time is not counted.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/base/StringUtils.h"
#include "tests/engine/2d/actions/ActionTestSupport.h"

using namespace engine;
using action_test::ActionBench;
using action_test::Probe;

namespace {

// ---- Timing: what a node and the probes see frame by frame ----

struct TimingCase
{
    // The name becomes the parameterised test's name, so it must be a valid test name and unique
    // within the table.
    const char* name;
    // Prepares node "A" and returns the action to run on it.
    std::function<Action*(ActionBench&, Node*)> make;
    const char* show; // node fields in the report: x (position x), o (opacity), v (visible)
    // Each pair holds the frame's delta time in seconds and the full report expected after that
    // frame.
    std::vector<std::pair<float, std::string>> frames;
};

// Appends the fields in the order their letters appear and ignores any other letter. An empty show
// appends nothing, and "xo" gives, for example, " x=30.0 o=212".
std::string nodeState(Node* node, const std::string& show)
{
    std::string out;
    for (char field : show) {
        if (field == 'x')
            out += StringUtils::format(" x=%.1f", node->getPositionX());
        else if (field == 'o')
            out += StringUtils::format(" o=%d", node->getOpacity());
        else if (field == 'v')
            out += StringUtils::format(" v=%d", node->isVisible() ? 1 : 0);
    }
    return out;
}

const std::vector<TimingCase>& timingCases()
{
    // One frame at 60 per second; 1/60 of a 1 s probe prints as 0.02.
    static const float kFrame = 1.0f / 60.0f;
    // Built once on first use, so the instantiation below can both count and name the cases. In
    // LongFramePastASequenceSplit, after the 1.5 s frame the 2 s sequence is 1.5 s in, so a has
    // ended and b, the second half, is at 0.50. In RepeatForeverCarriesTheOvershoot, the fourth
    // frame reaches 1.125 s: one round of 100 plus 0.125 of the next, giving 112.5.
    static const std::vector<TimingCase> cases = {
        {"DelayTimeZeroIsDoneOnItsSecondStep",
         [](ActionBench& b, Node*) { return Sequence::create(DelayTime::create(0.0f), b.probe("after", 1.0f)); },
         "",
         // update(0) of the delay on the first step; on the second it is done and the next
         // action starts with the frame's share of the whole.
         {{kFrame, "| A+ d=0"}, {kFrame, "after:start after:0.02 | A+ d=0"}}},

        {"ZeroDurationIntervalSeesZeroThenOne",
         [](ActionBench& b, Node*) { return b.probe("z", 0.0f); },
         "",
         {{kFrame, "z:0.00 | A+ d=0"}, {kFrame, "z:1.00 z:stop | A- d=1"}}},

        {"LongFramePastASequenceSplit",
         [](ActionBench& b, Node*) { return Sequence::create(b.probe("a", 1.0f), b.probe("b", 1.0f), nullptr); },
         "",
         // The first action completes and stops before the second starts in the same frame.
         {{0.1f, "a:start a:0.00 | A+ d=0"},
          {1.5f, "a:1.00 a:stop b:start b:0.50 | A+ d=0"},
          {0.5f, "b:1.00 b:stop | A- d=2"}}},

        {"SequenceStartingWithAnInstantAction",
         [](ActionBench& b, Node*) {
             // The call runs as the sequence starts within the first frame, and b starts in that
             // same frame at progress 0.
             return Sequence::create(CallFunc::create([&b] { b.log.push_back("called"); }), b.probe("b", 1.0f),
                                     nullptr);
         },
         "",
         {{0.5f, "called b:start b:0.00 | A+ d=0"}, {0.5f, "b:0.50 | A+ d=0"}, {0.5f, "b:1.00 b:stop | A- d=1"}}},

        {"SequenceOfOneCallFuncEndsAFrameAfterTheCall",
         [](ActionBench& b, Node*) { return Sequence::create(CallFunc::create([&b] { b.log.push_back("called"); })); },
         "",
         {{kFrame, "called | A+ d=0"}, {kFrame, "| A- d=0"}}},

        {"RepeatForeverLosesNoTimeOverQuarterFrames",
         [](ActionBench&, Node*) { return RepeatForever::create(MoveBy::create(1.0f, Point(100, 0))); },
         "x",
         {{0.25f, "| A+ d=0 x=0.0"},
          {0.25f, "| A+ d=0 x=25.0"},
          {0.25f, "| A+ d=0 x=50.0"},
          {0.25f, "| A+ d=0 x=75.0"},
          {0.25f, "| A+ d=0 x=100.0"},
          {0.25f, "| A+ d=0 x=125.0"},
          {0.25f, "| A+ d=0 x=150.0"},
          {0.25f, "| A+ d=0 x=175.0"},
          {0.25f, "| A+ d=0 x=200.0"},
          {0.25f, "| A+ d=0 x=225.0"}}},

        {"RepeatForeverCarriesTheOvershoot",
         [](ActionBench&, Node*) { return RepeatForever::create(MoveBy::create(1.0f, Point(100, 0))); },
         "x",
         // 0.375 s frames overshoot each 1 s round; the excess starts the next one.
         {{0.375f, "| A+ d=0 x=0.0"},
          {0.375f, "| A+ d=0 x=37.5"},
          {0.375f, "| A+ d=0 x=75.0"},
          {0.375f, "| A+ d=0 x=112.5"},
          {0.375f, "| A+ d=0 x=150.0"},
          {0.375f, "| A+ d=0 x=187.5"},
          {0.375f, "| A+ d=0 x=225.0"}}},

        {"SpawnOfOneAndThreeSecondsLastsThree",
         [](ActionBench&, Node*) {
             // The spawn lasts as long as its longest action. Opacity is truncated: 255 × (1 −
             // 0.5/3) = 212.5 shows as 212, and the move holds at 60 once its 1 s is over.
             return Spawn::create(MoveBy::create(1.0f, Point(60, 0)), FadeOut::create(3.0f), nullptr);
         },
         "xo",
         {{0.5f, "| A+ d=0 x=0.0 o=255"},
          {0.5f, "| A+ d=0 x=30.0 o=212"},
          {0.5f, "| A+ d=0 x=60.0 o=170"},
          {0.5f, "| A+ d=0 x=60.0 o=127"},
          {0.5f, "| A+ d=0 x=60.0 o=85"},
          {0.5f, "| A+ d=0 x=60.0 o=42"},
          {0.5f, "| A- d=0 x=60.0 o=0"}}},

        {"BlinkFiveTimesPerSliceThenRestored",
         [](ActionBench&, Node* node) {
             // Hidden before the blink starts and hidden again when it ends, because the blink
             // restores the node's starting visibility.
             node->setVisible(false);
             // Five blinks in 1 s make 0.2 s slices. At 0.05 s the node is hidden and at 0.15 s
             // shown, alternating until 0.95 s.
             return Blink::create(1.0f, 5);
         },
         "v",
         // Slices of 0.2 s: hidden in the first half of each, shown in the second.
         {{0.5f, "| A+ d=0 v=0"},
          {0.05f, "| A+ d=0 v=0"},
          {0.1f, "| A+ d=0 v=1"},
          {0.1f, "| A+ d=0 v=0"},
          {0.1f, "| A+ d=0 v=1"},
          {0.1f, "| A+ d=0 v=0"},
          {0.1f, "| A+ d=0 v=1"},
          {0.1f, "| A+ d=0 v=0"},
          {0.1f, "| A+ d=0 v=1"},
          {0.1f, "| A+ d=0 v=0"},
          {0.1f, "| A+ d=0 v=1"},
          {0.05f, "| A- d=0 v=0"}}},

        {"BlinkWithANegativeCountStaysHiddenThenRestores",
         [](ActionBench&, Node*) { return Blink::create(1.0f, -3); },
         "v",
         {{0.5f, "| A+ d=0 v=0"}, {0.5f, "| A+ d=0 v=0"}, {0.5f, "| A- d=0 v=1"}}},

        {"FadeInThenItsReverseReturnsToTheStart",
         [](ActionBench&, Node* node) {
             // FadeIn goes from 100 to 255, so half way is 100 + 155 × 0.5 = 177.5, shown as 177.
             // The reverse, run second, brings the opacity back to 100.
             node->setOpacity(100);
             FadeIn* in = FadeIn::create(1.0f);
             return Sequence::create(in, in->reverse(), nullptr);
         },
         "o",
         {{0.5f, "| A+ d=0 o=100"},
          {0.5f, "| A+ d=0 o=177"},
          {0.5f, "| A+ d=0 o=255"},
          {0.5f, "| A+ d=0 o=177"},
          {0.5f, "| A- d=0 o=100"}}},

        {"BackInOutOvershootsBothEndsUnclamped",
         [](ActionBench& b, Node*) { return EaseBackInOut::create(b.probe("p", 1.0f)); },
         "",
         {{0.25f, "p:0.00 | A+ d=0"},
          {0.25f, "p:-0.10 | A+ d=0"},
          {0.25f, "p:0.50 | A+ d=0"},
          {0.25f, "p:1.10 | A+ d=0"},
          {0.25f, "p:1.00 p:stop | A- d=1"}}},
    };
    return cases;
}

// The parameter is an index into timingCases().
class IntervalTiming : public ::testing::TestWithParam<size_t>
{
};

TEST_P(IntervalTiming, FramesReportAsExpected)
{
    const TimingCase& c = timingCases()[GetParam()];
    ActionBench bench;
    Node* node = bench.node("A");
    // make receives the node so a case can set it up before its action is built.
    bench.manager->addAction(c.make(bench, node), node, false);
    for (size_t i = 0; i < c.frames.size(); ++i) {
        std::string report = bench.frame(c.frames[i].first);
        report += nodeState(node, c.show);
        EXPECT_EQ(report, c.frames[i].second) << c.name << ", frame " << i + 1;
    }
}

// One test per table entry, each named after its case.
INSTANTIATE_TEST_SUITE_P(Table, IntervalTiming, ::testing::Range<size_t>(0, timingCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(timingCases()[info.param].name);
                         });

// ---- Construction, moves, fades ----

TEST(IntervalActions, DurationRuleAndFolding)
{
    ActionBench b;
    // A zero delay gets FLT_EPSILON as its duration instead of zero, and RepeatForever reports a
    // duration of 0.
    EXPECT_EQ(DelayTime::create(0.0f)->getDuration(), FLT_EPSILON);
    EXPECT_EQ(DelayTime::create(2.0f)->getDuration(), 2.0f);
    EXPECT_EQ(RepeatForever::create(DelayTime::create(1.0f))->getDuration(), 0.0f);

    // A null first action gives no sequence or spawn, and createWithTwoActions gives none for a
    // null second action either.
    EXPECT_EQ(Sequence::create(nullptr), nullptr);
    EXPECT_EQ(Spawn::create(nullptr, DelayTime::create(1.0f)), nullptr);
    EXPECT_EQ(Sequence::createWithTwoActions(DelayTime::create(1.0f), nullptr), nullptr);

    Sequence* three = Sequence::create(DelayTime::create(1.0f), DelayTime::create(2.0f), DelayTime::create(4.0f),
                                       nullptr);
    // A sequence lasts the sum of its parts: 1 + 2 + 4 = 7 s.
    EXPECT_FLOAT_EQ(three->getDuration(), 7.0f);
    // Everything after the first null is ignored.
    EXPECT_FLOAT_EQ(Sequence::create(DelayTime::create(1.0f), nullptr, DelayTime::create(9.0f))->getDuration(), 1.0f);
    // A spawn lasts as long as its longest part, here 3 s; a single part keeps its own duration.
    EXPECT_FLOAT_EQ(Spawn::create(DelayTime::create(1.0f), DelayTime::create(3.0f), DelayTime::create(2.0f), nullptr)
                        ->getDuration(),
                    3.0f);
    EXPECT_FLOAT_EQ(Spawn::create(DelayTime::create(2.0f))->getDuration(), 2.0f);
}

TEST(IntervalActions, TwoMovesOnOneNodeAddUp)
{
    ActionBench b;
    Node* node = b.node("A");
    node->setPosition(10, 10);
    // Both moves run at once and their offsets add up on the one position.
    b.manager->addAction(MoveBy::create(1.0f, Point(100, 0)), node, false);
    b.manager->addAction(MoveBy::create(1.0f, Point(0, 50)), node, false);
    b.frame(0.5f);
    b.frame(0.5f);
    // After 0.5 s each move is half done: x = 10 + 50 and y = 10 + 25. After 1 s both are complete
    // at (110, 60), and the node has no actions left.
    EXPECT_FLOAT_EQ(node->getPositionX(), 60.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 35.0f);
    b.frame(0.5f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 110.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 60.0f);
    EXPECT_EQ(b.report(), "| A- d=0");
}

TEST(IntervalActions, MoveToReverseUsesTheDeltaOfItsLastStart)
{
    ActionBench b;
    Node* node = b.node("A");
    node->setPosition(10, 20);
    MoveTo* to = MoveTo::create(1.0f, Point(40, 60));
    // The move and its early reverse are retained to stay alive across frames, and each is
    // released once the manager holds it.
    to->retain();
    MoveBy* early = to->reverse();
    early->retain();
    b.manager->addAction(to, node, false);
    b.frame(0.5f);
    b.frame(1.0f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 40.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 60.0f);

    b.manager->addAction(early, node, false); // taken before the move ran: moves by zero
    early->release();
    // After the move ran from (10, 20) to (40, 60), its reverse moves by (−30, −40), so the node
    // ends back at (10, 20).
    b.manager->addAction(to->reverse(), node, false);
    to->release();
    b.frame(0.5f);
    b.frame(1.0f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 10.0f);
    EXPECT_FLOAT_EQ(node->getPositionY(), 20.0f);
}

TEST(IntervalActions, RotateAndScaleFromTheNodesStartValues)
{
    ActionBench b;
    Node* node = b.node("A");
    node->setRotation(10.0f);
    node->setScale(2.0f);
    b.manager->addAction(RotateBy::create(1.0f, 90.0f), node, false);
    b.manager->addAction(ScaleTo::create(1.0f, 4.0f), node, false);
    b.frame(0.5f);
    b.frame(0.5f);
    // RotateBy adds to the start rotation, 10 + 90 × 0.5 = 55 on both skew axes. ScaleTo goes from
    // 2 to 4, so it is 3 half way, on x, y and z alike.
    EXPECT_FLOAT_EQ(node->getRotationSkewX(), 55.0f);
    EXPECT_FLOAT_EQ(node->getRotationSkewY(), 55.0f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(node->getScaleZ(), 3.0f);
    b.frame(0.5f);
    EXPECT_FLOAT_EQ(node->getRotation(), 100.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 4.0f);
}

TEST(IntervalActions, ReversedFadeKeepsItsPairAlive)
{
    ActionBench b;
    Node* node = b.node("A");
    node->setOpacity(100);
    FadeIn* in = FadeIn::create(1.0f);
    FadeTo* out = in->reverse();
    out->retain();
    EXPECT_EQ(in->getReferenceCount(), 2u); // its pool entry and the reverse's hold

    b.manager->addAction(in, node, false);
    b.frame(0.5f);
    b.frame(1.0f);
    EXPECT_EQ(node->getOpacity(), 255);
    // The manager and the pool have let go; only the reverse still holds the fade in.
    EXPECT_EQ(in->getReferenceCount(), 1u);

    // The reverse fades back to 100, the opacity the fade in started from.
    b.manager->addAction(out, node, false);
    out->release();
    b.frame(0.5f);
    b.frame(1.0f);
    EXPECT_EQ(node->getOpacity(), 100);
}

TEST(IntervalActions, ReverseOfAnUnstartedFadeUsesItsOwnEnd)
{
    ActionBench b;
    Node* node = b.node("A");
    node->setOpacity(100);
    // A reverse taken from a fade out that never started ends at 255, not at the node's 100.
    b.manager->addAction(FadeOut::create(1.0f)->reverse(), node, false);
    b.frame(0.5f);
    b.frame(1.0f);
    EXPECT_EQ(node->getOpacity(), 255);
}

TEST(IntervalActions, CloneCopiesParametersAndReverseUndoes)
{
    ActionBench b;
    Node* node = b.node("A");
    node->setPosition(0, 0);
    FiniteTimeAction* original = Sequence::create(MoveBy::create(1.0f, Point(30, 0)), RotateBy::create(1.0f, 45.0f),
                                                  Blink::create(1.0f, 2), nullptr);
    // The copy keeps the three-second duration and starts with no target.
    FiniteTimeAction* copy = original->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_FLOAT_EQ(copy->getDuration(), 3.0f);
    EXPECT_EQ(copy->getTarget(), nullptr);

    // The copy and then the reverse of the original run 6 s in all. The first 0.1 s frame only
    // starts the sequence, and twelve 0.5 s frames finish it back at x 0, rotation 0 and visible.
    b.manager->addAction(Sequence::create(copy, original->reverse(), nullptr), node, false);
    b.frame(0.1f);
    for (int i = 0; i < 12; ++i)
        b.frame(0.5f);
    EXPECT_NEAR(node->getPositionX(), 0.0f, 1e-4f);
    EXPECT_NEAR(node->getRotation(), 0.0f, 1e-4f);
    EXPECT_TRUE(node->isVisible());
    EXPECT_EQ(b.report(), "| A- d=0");

    // An action with no reverse gives null, and so does any sequence containing one.
    EXPECT_EQ(ScaleTo::create(1.0f, 2.0f)->reverse(), nullptr);
    EXPECT_EQ(Sequence::create(DelayTime::create(1.0f), ScaleTo::create(1.0f, 2.0f), nullptr)->reverse(), nullptr);
    // Blink's reverse keeps its count, while a clone of a negative count reports 0.
    EXPECT_EQ(Blink::create(2.0f, 3)->reverse()->getBlinks(), 3);
    EXPECT_EQ(Blink::create(2.0f, -1)->clone()->getBlinks(), 0);
}

// Composites driven by hand: what each start, update and stop passes on to the inner actions.
TEST(IntervalActions, CompositesPassStartUpdateAndStopToTheirInnerActions)
{
    struct Step
    {
        char op; // 's' start on the node, 'u' update(t), 'x' stop
        float t;
        const char* expected;
    };
    struct Case
    {
        const char* name;
        std::function<ActionInterval*(ActionBench&)> make;
        std::vector<Step> steps;
    };
    // For a sequence of two 1 s probes, sequence time 0.25 is half of p and 0.75 is half of q.
    const std::vector<Case> cases = {
        {"SequenceRunsBackwardsAndStopsItsCurrentAction",
         [](ActionBench& b) { return Sequence::create(b.probe("p", 1.0f), b.probe("q", 1.0f), nullptr); },
         {{'s', 0.0f, ""},
          {'u', 0.25f, "p:start p:0.50"},
          {'u', 0.75f, "p:1.00 p:stop q:start q:0.50"},
          // Back below the split: the second is undone and stopped, the first starts again.
          {'u', 0.25f, "q:0.00 q:stop p:start p:0.50"},
          {'x', 0.0f, "p:stop"}}},
        {"SequenceStoppedBeforeItsFirstUpdateStopsNoInnerAction",
         [](ActionBench& b) { return Sequence::create(b.probe("p", 1.0f), b.probe("q", 1.0f), nullptr); },
         {{'s', 0.0f, ""}, {'x', 0.0f, ""}}},
        {"SpawnStartsAndStopsBoth",
         [](ActionBench& b) { return Spawn::create(b.probe("p", 1.0f), b.probe("q", 1.0f), nullptr); },
         {{'s', 0.0f, "p:start q:start"}, {'u', 0.5f, "p:0.50 q:0.50"}, {'x', 0.0f, "p:stop q:stop"}}},
        {"EaseStartsAndStopsItsInnerAction",
         [](ActionBench& b) { return EaseSineOut::create(b.probe("p", 1.0f)); },
         {{'s', 0.0f, "p:start"}, {'u', 1.0f, "p:1.00"}, {'x', 0.0f, "p:stop"}}},
        {"RepeatForeverLeavesItsInnerActionRunning",
         [](ActionBench& b) { return RepeatForever::create(b.probe("p", 1.0f)); },
         {{'s', 0.0f, "p:start"}, {'x', 0.0f, ""}}},
    };
    for (const Case& c : cases) {
        ActionBench b;
        Node* node = b.node("A");
        ActionInterval* action = c.make(b);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            b.log.clear();
            if (step.op == 's')
                action->startWithTarget(node);
            else if (step.op == 'u')
                action->update(step.t);
            else
                action->stop();
            std::string got;
            // Joins the step's log lines with single spaces to match the expected strings.
            for (const auto& line : b.log)
                got += (got.empty() ? "" : " ") + line;
            EXPECT_EQ(got, step.expected) << c.name << ", step " << i + 1;
        }
        // After stop the target is cleared, but the original target is still the node.
        EXPECT_EQ(action->getTarget(), nullptr) << c.name;
        EXPECT_EQ(action->getOriginalTarget(), node) << c.name;
    }
}

TEST(IntervalActions, RepeatForeverIsNeverRemovedByItself)
{
    ActionBench b;
    Probe* inner = b.probe("p", 0.5f);
    RepeatForever* forever = RepeatForever::create(inner);
    b.manager->addAction(forever, b.node("A"), false);
    // The first frame starts the 0.5 s probe at progress 0.
    EXPECT_EQ(b.frame(0.5f), "p:0.00 | A+ d=0");
    // A finished round restarts with its start tick, then the carried time.
    EXPECT_EQ(b.frame(0.5f), "p:1.00 p:start p:0.00 p:0.00 | A+ d=0");
    // isDone stays false even after whole rounds have finished.
    EXPECT_FALSE(forever->isDone());
    // Stopping the repeat leaves the inner action as it is.
    b.manager->removeAction(forever);
    // The inner probe logs no stop when the repeat is removed.
    EXPECT_EQ(b.frame(0.5f), "| A- d=1");
}

} // namespace
