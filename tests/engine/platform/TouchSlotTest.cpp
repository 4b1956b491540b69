/*
 * Checks how touches from the platform get the small slot ids the game sees. The HeadlessView
 * fixture supplies `begin`, `move` and `end`, which take ids, xs and ys, plus the `events` list of
 * dispatched touch events with their code, slot ids, points, previous points and start points.
 * TouchSlots drives the GL view directly, covering slot reuse, the five-slot limit, unknown ids
 * and the viewport mapping. PlatformTouches goes through the platform view with a content scale of
 * 2, covering long calls and the keyboard and text-field cases. Tracking is shared through
 * `GLViewProtocol::trackedTouchCount()`.
 */
#include "engine/base/EngineContext.h"
#include "tests/engine/platform/HeadlessViewFixture.h"

using engine::EventTouch;
using platform_test::HeadlessView;

namespace {

using Code = EventTouch::EventCode;

// Adds nothing to HeadlessView; it only gives these tests their own suite name.
class TouchSlots : public HeadlessView
{
};

TEST_F(TouchSlots, LowestFreeSlotIsReused)
{
    // Two fingers in one call make one BEGAN event, and it carries slots 0 and 1 rather than the
    // platform ids 100 and 200.
    begin({100, 200}, {10, 20}, {10, 20});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ids, (std::vector<int>{0, 1}));

    end({100}, {10}, {10});
    // Finger 100 freed slot 0, so finger 300 takes slot 0 rather than slot 2: the lowest free slot
    // is always chosen.
    begin({300}, {30}, {30});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].code, Code::ENDED);
    EXPECT_EQ(events[2].code, Code::BEGAN);
    EXPECT_EQ(events[2].ids, (std::vector<int>{0})) << "the third finger takes the freed slot 0";
}

TEST_F(TouchSlots, SixthTouchIsDroppedWithItsMovesAndEnds)
{
    // Only five slots exist, so id 6 gets none: the event lists slots 0 to 4 and tracking stops at
    // 5.
    begin({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ids, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(engine::GLViewProtocol::trackedTouchCount(), 5);

    move({6}, {60}, {60});
    end({6}, {60}, {60});
    EXPECT_EQ(events.size(), 1u) << "nothing of the dropped finger reaches the game";

    // Even after a slot frees up, the dropped finger stays unknown.
    end({3}, {3}, {3});
    // Ending id 3 freed its slot 2 and made the second event; the move of id 6 adds nothing, so
    // events[1] is that ENDED.
    move({6}, {61}, {61});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].ids, (std::vector<int>{2}));
}

TEST_F(TouchSlots, SameIdBeganTwiceKeepsItsSlot)
{
    begin({7}, {5}, {5});
    // Id 7 already holds slot 0, so beginning it again reports only id 8, in slot 1.
    begin({7, 8}, {6, 7}, {6, 7});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].ids, (std::vector<int>{1})) << "only the new finger begins";
}

TEST_F(TouchSlots, StartPointIsCapturedOnceAndPreviousStartsAtZero)
{
    // `{100, }` is a one-element list. A new touch reports previous as (0, 0) and its start as its
    // first point.
    begin({42}, {100, }, {200});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].previous[0].equals(engine::Point(0, 0)));
    EXPECT_TRUE(events[0].starts[0].equals(engine::Point(100, 200)));

    // Each move makes the last point the new previous one, while the start stays at the BEGAN
    // point (100, 200).
    move({42}, {110}, {220});
    move({42}, {130}, {260});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[2].points[0].equals(engine::Point(130, 260)));
    EXPECT_TRUE(events[2].previous[0].equals(engine::Point(110, 220)));
    EXPECT_TRUE(events[2].starts[0].equals(engine::Point(100, 200)));
}

TEST_F(TouchSlots, AMovedTouchKeepsItsSlotUntilItEnds)
{
    begin({5}, {10}, {10});
    move({5}, {20}, {20});
    EXPECT_EQ(engine::GLViewProtocol::trackedTouchCount(), 1);
    move({5}, {30}, {30});
    end({5}, {40}, {40});
    EXPECT_EQ(engine::GLViewProtocol::trackedTouchCount(), 0);
    // Slot 0 is free after the end and id 5 is unknown again, so this move is dropped.
    move({5}, {50}, {50});
    ASSERT_EQ(events.size(), 4u) << "nothing after the end";
    const Code codes[] = {Code::BEGAN, Code::MOVED, Code::MOVED, Code::ENDED};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, codes[i]) << i;
        EXPECT_EQ(events[i].ids, (std::vector<int>{0})) << i;
    }
    EXPECT_TRUE(events[3].points[0].equals(engine::Point(40, 40)));
}

TEST_F(TouchSlots, UnknownIdsAreSkippedAndEmptyCallsDispatchNothing)
{
    // Ids never begun are skipped. A cancel with count 0 and null arrays must dispatch no empty
    // event.
    move({9}, {1}, {1});
    end({9}, {1}, {1});
    glview->handleTouchesCancel(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(events.empty());
}

TEST_F(TouchSlots, PointsMapThroughTheViewportAndScale)
{
    // 640 x 960 under FIXED_HEIGHT: scale 960/1136, design width 758, viewport x about -0.28.
    glview->setFrameSize(640, 960);
    glview->setDesignResolutionSize(680, 1136, engine::ResolutionPolicy::FIXED_HEIGHT);
    // A frame point maps as (p - vp.origin) / s. So (0, 0) gives minus origin over s, and y 480,
    // half of 960, gives 568, half of the design height 1136.
    const engine::Rect& vp = glview->getViewPortRect();
    const float s = glview->getScaleY();
    begin({1, 2}, {0, 320}, {0, 480});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].points[0].x, -vp.origin.x / s, 1e-3);
    EXPECT_NEAR(events[0].points[0].y, -vp.origin.y / s, 1e-3);
    EXPECT_NEAR(events[0].points[1].x, (320 - vp.origin.x) / s, 1e-3);
    EXPECT_NEAR(events[0].points[1].y, 568, 1e-3);
}

TEST_F(TouchSlots, CancellingAllFreesEverySlot)
{
    begin({1, 2, 3}, {1, 2, 3}, {1, 2, 3});
    // All three slots go in one CANCELLED event. A second cancel with nothing tracked dispatches
    // nothing.
    glview->cancelAllTouches();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, Code::CANCELLED);
    EXPECT_EQ(events[1].ids.size(), 3u);
    EXPECT_EQ(engine::GLViewProtocol::trackedTouchCount(), 0);
    glview->cancelAllTouches();
    EXPECT_EQ(events.size(), 2u);
}

// Through the platform view: view points times the content scale, and calls of any length.
class PlatformTouches : public HeadlessView
{
protected:
    // Content scale 2: a view point is doubled into pixels before it reaches the GL view.
    void SetUp() override { build(640, 1136, 2.0f); }

    // Takes vectors by value so tests can pass braced lists; only the data pointers and count go
    // on.
    void viewBegan(std::vector<intptr_t> ids, std::vector<float> xs, std::vector<float> ys)
    {
        view->touchesBegan(static_cast<int>(ids.size()), ids.data(), xs.data(), ys.data());
    }
};

TEST_F(PlatformTouches, ViewPointsAreScaledToPixels)
{
    viewBegan({5}, {10.5f}, {20});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].points[0].equals(engine::Point(21, 40)));
}

TEST_F(PlatformTouches, MoreThanTenTouchesInOneCallAreSplitNotTruncated)
{
    viewBegan({100, 101, 102}, {1, 2, 3}, {1, 2, 3});
    events.clear();
    // Twelve entries; the known fingers sit at 0, 10 and 11, past the ten of one call.
    std::vector<intptr_t> ids = {100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 101, 102};
    std::vector<float> xs(12, 50.0f), ys(12, 60.0f);
    // The test sums ids over however many MOVED events come, so it holds for one event or several.
    // A total of 3 shows the entries at 10 and 11 were not lost.
    view->touchesMoved(12, ids.data(), xs.data(), ys.data());
    int moved = 0;
    for (const auto& e : events) {
        EXPECT_EQ(e.code, Code::MOVED);
        moved += static_cast<int>(e.ids.size());
    }
    EXPECT_EQ(moved, 3);
    view->touchesEnded(12, ids.data(), xs.data(), ys.data());
    EXPECT_EQ(engine::GLViewProtocol::trackedTouchCount(), 0);
}

TEST_F(PlatformTouches, FingerHeldWhenTheKeyboardAppearsIsCancelledNotStuck)
{
    // Five times a finger is down when the keyboard comes up; input must stay alive.
    for (int round = 0; round < 5; ++round) {
        events.clear();
        // Each round uses a fresh id. After five rounds, id 99 still gets slot 0, so no cancelled
        // finger left a slot taken.
        viewBegan({round + 1}, {10}, {10});
        ASSERT_EQ(events.size(), 1u);
        // Showing the keyboard cancels the held finger at once, so its slot is free before the
        // finger lifts.
        glview->setIMEKeyboardState(true);
        ASSERT_TRUE(view->isKeyboardShown());
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].code, Code::CANCELLED);
        EXPECT_EQ(engine::GLViewProtocol::trackedTouchCount(), 0);
        // Its late end and moves go nowhere.
        intptr_t id = round + 1;
        float x = 12, y = 12;
        view->touchesMoved(1, &id, &x, &y);
        view->touchesEnded(1, &id, &x, &y);
        EXPECT_EQ(events.size(), 2u);
        glview->setIMEKeyboardState(false);
    }
    events.clear();
    viewBegan({99}, {10}, {10});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ids, (std::vector<int>{0}));
}

// Counts calls to resignFirstResponder; nothing else is overridden.
class RecordingTextField : public engine::PlatformTextField
{
public:
    int resigned = 0;
    void resignFirstResponder() override { ++resigned; }
};

TEST_F(PlatformTouches, TouchBeganWhileKeyboardIsUpOnlyEndsEditing)
{
    RecordingTextField field;
    view->setActiveTextField(&field);
    // With the keyboard up and a field active, a tap only makes the field resign.
    glview->setIMEKeyboardState(true);
    events.clear();
    viewBegan({1}, {10}, {10});
    EXPECT_TRUE(events.empty()) << "the tap reaches no listener";
    EXPECT_EQ(field.resigned, 1);

    view->setActiveTextField(nullptr);
    // With no field, the same tap closes the view's own keyboard and still dispatches nothing.
    viewBegan({2}, {10}, {10});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(view->isKeyboardShown()) << "without a text field the view's own keyboard closes";
}

// Claims the left half of the design as its own.
class HalfField : public engine::PlatformTextField
{
public:
    int resigned = 0;
    std::vector<engine::Point> asked;
    void resignFirstResponder() override { ++resigned; }
    // Records every point it is asked about; the const_cast is needed because the override is
    // const. Points with x below 320 count as inside.
    bool containsPoint(const engine::Point& point) const override
    {
        const_cast<HalfField*>(this)->asked.push_back(point);
        return point.x < 320;
    }
};

TEST_F(PlatformTouches, ATouchOnTheFieldItselfKeepsItsEditing)
{
    HalfField field;
    view->setActiveTextField(&field);
    glview->setIMEKeyboardState(true);
    events.clear();
    // View (10.5, 20) is pixel (21, 40), and its GL x of 21 is inside the field, so the field is
    // kept.
    viewBegan({1}, {10.5f}, {20});
    EXPECT_EQ(field.resigned, 0);
    EXPECT_TRUE(events.empty()) << "the field keeps the touch";
    ASSERT_EQ(field.asked.size(), 1u);
    // The field is asked at the GL point a touch there reports as its location.
    const engine::Point expected = engine::EngineContext::get()->convertToGL(engine::Point(21, 40));
    EXPECT_FLOAT_EQ(field.asked[0].x, expected.x);
    EXPECT_FLOAT_EQ(field.asked[0].y, expected.y);
    EXPECT_GT(field.asked[0].y, 1000); // y grows upward from the bottom

    // Pixel x 400 is outside the field, so it resigns; the tap is still swallowed.
    viewBegan({2}, {200}, {20});
    EXPECT_EQ(field.resigned, 1);
    EXPECT_TRUE(events.empty());
    view->setActiveTextField(nullptr);
}

} // namespace
