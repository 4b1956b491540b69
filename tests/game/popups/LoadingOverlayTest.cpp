/*
 * Tests LoadingOverlay's 3-2-1 countdown, its cancel paths and the ready and announced-seconds
 * texts, watching what leaves the game through the fixture's receiver call log and through
 * notifications counted by MatchNotes. Each test starts on an empty scene with that log cleared,
 * and addOverlay tags the layer 9999, so its removal is detected by looking the tag up.
 * runCountdown samples the countdown label each frame, recording each new text with its frame and
 * the frame the layer leaves. ReadyCountLine reruns the setup per language and name to check the
 * ready text's layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/text/Label.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "game/popups/LoadingOverlay.h"
#include "tests/game/PlayFixture.h"

namespace {

// Counts "MATCH_START__NOTIFICATION" and the kinds of "MATCH_GAME_MESSAGE".
class MatchNotes : public engine::Ref
{
public:
    // Observers are added in the constructor and removed in the destructor, so a stack instance
    // stops receiving when its test ends.
    MatchNotes()
    {
        auto* center = engine::__NotificationCenter::getInstance();
        center->addObserver(this, static_cast<engine::SEL_CallFuncO>(&MatchNotes::onStart), "MATCH_START__NOTIFICATION",
                            nullptr);
        center->addObserver(this, static_cast<engine::SEL_CallFuncO>(&MatchNotes::onMessage), "MATCH_GAME_MESSAGE",
                            nullptr);
    }
    ~MatchNotes() override
    {
        auto* center = engine::__NotificationCenter::getInstance();
        center->removeObserver(this, "MATCH_START__NOTIFICATION");
        center->removeObserver(this, "MATCH_GAME_MESSAGE");
    }
    void onStart(engine::Ref*) { ++starts; }
    void onMessage(engine::Ref* payload)
    {
        auto* dict = dynamic_cast<engine::__Dictionary*>(payload);
        // A payload that is not a dictionary, or that has no MessageType string, is recorded as
        // "?", so it still shows up in kinds.
        auto* kind = dict ? dynamic_cast<engine::__String*>(dict->objectForKey("MessageType")) : nullptr;
        kinds.push_back(kind ? kind->getString() : "?");
    }
    int starts = 0;
    std::vector<std::string> kinds;
};

class LoadingOverlayTest : public game_test::PlayFixture
{
protected:
    void SetUp() override
    {
        PlayFixture::SetUp();
        scene = engine::Scene::create();
        director->replaceScene(scene);
        frames(2);
        // Cleared after the scene change, so calls made while setting up are not counted.
        state->receiver.clear();
    }

    // The layer as the play scene adds it; after a frame its parent holds the only reference.
    LoadingOverlay* addOverlay(int z = 999)
    {
        LoadingOverlay* overlay = LoadingOverlay::create();
        // z defaults to 999; tag 9999 is what runCountdown and the cancel tests look up.
        scene->addChild(overlay, z, 9999);
        frames(1);
        return overlay;
    }

    engine::Label* countdownLabel(LoadingOverlay* overlay)
    {
        for (engine::Node* child : overlay->getChildren()) {
            if (auto* label = dynamic_cast<engine::Label*>(child))
                return label;
        }
        return nullptr;
    }

    // Steps until the overlay leaves the scene; the texts shown, one per change, and the frame
    // of each.
    struct Shown
    {
        std::vector<std::string> texts;
        std::vector<int> frames;
        int removedAt = -1;
    };
    Shown runCountdown(LoadingOverlay* overlay)
    {
        Shown shown;
        overlay->show321(nullptr);
        engine::Label* label = countdownLabel(overlay);
        EXPECT_NE(label, nullptr);
        if (!label)
            return shown;
        // The label is retained because it is freed with the layer, yet read on the removal frame;
        // the release below balances it.
        label->retain(); // read after the layer goes
        shown.texts.push_back(label->getString());
        shown.frames.push_back(0);
        // Capped at 300 frames; if the layer never leaves, removedAt stays -1 and the removal
        // bounds fail.
        for (int frame = 1; frame <= 300; ++frame) {
            frames(1);
            if (label->getString() != shown.texts.back()) {
                shown.texts.push_back(label->getString());
                shown.frames.push_back(frame);
            }
            // Checked after the text, so a change on the removal frame is still recorded.
            if (scene->getChildByTag(9999) == nullptr) {
                shown.removedAt = frame;
                break;
            }
        }
        label->release();
        return shown;
    }

    engine::Scene* scene = nullptr;
};

TEST_F(LoadingOverlayTest, TheCountdownShowsThreeTwoOneGoAndNeverZero)
{
    SingletonState::getInstance()->isPlayer1 = false;
    const Shown shown = runCountdown(addOverlay());
    EXPECT_EQ(shown.texts, (std::vector<std::string>{"3", "2", "1", "GO!"}));
    // "3" at 0 s, then every 0.8 s (48 frames); each step's actions begin on the frame after it
    // ran, so a step may come up to two frames late.
    ASSERT_EQ(shown.frames.size(), 4u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_GE(shown.frames[i], 48 * i) << shown.texts[i];
        // For "1" (i = 3) this accepts frames 144 to 150.
        EXPECT_LE(shown.frames[i], 48 * i + 2 * i) << shown.texts[i];
    }
}

TEST_F(LoadingOverlayTest, TheGuestsLayerLeavesAt3_2SecondsWithoutSendingAnything)
{
    SingletonState::getInstance()->isPlayer1 = false;
    MatchNotes notes;
    const Shown shown = runCountdown(addOverlay());
    // 192 frames is four 48-frame steps, 3.2 s; up to 8 frames late are allowed.
    EXPECT_GE(shown.removedAt, 192);
    EXPECT_LE(shown.removedAt, 192 + 8);
    EXPECT_TRUE(state->receiver.calls().empty());
    EXPECT_EQ(notes.starts, 0);
}

TEST_F(LoadingOverlayTest, TheHostsLayerStartsTheRoundAsItLeaves)
{
    SingletonState::getInstance()->isPlayer1 = true;
    MatchNotes notes;
    const Shown shown = runCountdown(addOverlay());
    EXPECT_GE(shown.removedAt, 192);
    EXPECT_LE(shown.removedAt, 192 + 8);
    // Only the host sends the game start and posts the start notification, once.
    EXPECT_EQ(state->receiver.calls(), std::vector<std::string>{"sendGameStart"});
    EXPECT_EQ(notes.starts, 1);
}

TEST_F(LoadingOverlayTest, CancellingASearchCancelsTheAutomatchAndSendsNothing)
{
    SingletonState::getInstance()->selfWantsAgain = true;
    MatchNotes notes;
    LoadingOverlay* overlay = addOverlay(10);
    overlay->showFindingPlayers(nullptr);
    ASSERT_NE(overlay->cancelItem, nullptr);
    // The parent holds the only reference: the callback must not touch the layer after removal.
    overlay->cancelCallback(overlay->cancelItem);
    // Removal happens inside the callback, with no frame in between.
    EXPECT_EQ(scene->getChildByTag(9999), nullptr);
    // The guest's wish to play again is withdrawn along with the search.
    EXPECT_FALSE(SingletonState::getInstance()->selfWantsAgain);
    EXPECT_EQ(state->receiver.calls(), std::vector<std::string>{"cancelMatchRequest"});
    EXPECT_TRUE(notes.kinds.empty());
}

TEST_F(LoadingOverlayTest, CancellingAPlayAgainWaitTellsTheOpponentAndTheGame)
{
    MatchNotes notes;
    LoadingOverlay* overlay = addOverlay(10);
    overlay->showFindingPlayers(nullptr);
    // Set directly to take the play-again branch of cancelCallback.
    overlay->isWaitingAgain = true;
    overlay->cancelCallback(overlay->cancelItem);
    EXPECT_EQ(scene->getChildByTag(9999), nullptr);
    EXPECT_EQ(state->receiver.calls(), (std::vector<std::string>{"cancelMatchRequest", "sendCancelAgain"}));
    // One game message of kind "7" reaches the game, besides the two calls to the opponent.
    EXPECT_EQ(notes.kinds, std::vector<std::string>{"7"});
}

TEST_F(LoadingOverlayTest, PlayerReadyTextGetsTheNameAndTheSeconds)
{
    EXPECT_EQ(LoadingOverlay::playerReadyText("Bob", 2), "Bob is ready!\nStarting in 2");
    LoadingOverlay* overlay = addOverlay(10);
    overlay->showFindingPlayers(nullptr);
    ASSERT_NE(overlay->statusLabel, nullptr);
    overlay->showPlayerReady("Ann", 1.2);
    // 1.2 s rounds up to 2.
    EXPECT_EQ(overlay->statusLabel->getString(), "Ann is ready!\nStarting in 2");
}

// The seconds announced are the whole seconds the start is away, rounded up, at least 1.
TEST_F(LoadingOverlayTest, TheAnnouncedSecondsAreTheTimeToTheStartRoundedUp)
{
    const struct
    {
        double seconds;
        int announced;
    } rows[] = {{0.0, 1}, {0.3, 1}, {1.0, 1}, {1.2, 2}, {2.0, 2}, {3.5, 4}};
    for (const auto& row : rows)
        EXPECT_EQ(LoadingOverlay::announcedSeconds(row.seconds), row.announced) << row.seconds;
}

TEST_F(LoadingOverlayTest, TheReadySecondsCountDownOnceASecondToOne)
{
    LoadingOverlay* overlay = addOverlay(10);
    overlay->showFindingPlayers(nullptr);
    ASSERT_NE(overlay->statusLabel, nullptr);
    // 5.5 s is announced as 6.
    overlay->showPlayerReady("Ann", 5.5);
    const struct
    {
        int frames;
        const char* text;
    } steps[] = {
        {30, "Ann is ready!\nStarting in 6"}, {40, "Ann is ready!\nStarting in 5"}, {60, "Ann is ready!\nStarting in 4"},
        {180, "Ann is ready!\nStarting in 1"}, {300, "Ann is ready!\nStarting in 1"},
    };
    // Frames add up: 30, 70, 130, 310 and 610 frames after the announcement; at 60 a second, the
    // shown number drops by one per whole second from 6 and holds at 1.
    for (const auto& step : steps) {
        frames(step.frames);
        EXPECT_EQ(overlay->statusLabel->getString(), step.text) << step.frames;
    }
    // Announced again, the count starts afresh.
    overlay->showPlayerReady("Bob", 1.2);
    frames(70);
    EXPECT_EQ(overlay->statusLabel->getString(), "Bob is ready!\nStarting in 1");
}

// The wait's status in the panel, in either language, for names short and long: the count stays
// on the line of its words (a digit alone on a line reads as a stray mark), and all of it fits.
struct ReadyCase
{
    const char* language;
    const char* name;
};

class ReadyCountLine : public LoadingOverlayTest, public ::testing::WithParamInterface<ReadyCase>
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so the setup it chains to uses this case's language.
        language = GetParam().language;
        LoadingOverlayTest::SetUp();
    }
};

TEST_P(ReadyCountLine, TheCountStaysOnItsLineAndTheTextFitsThePanel)
{
    LoadingOverlay* overlay = addOverlay(10);
    overlay->showFindingPlayers(nullptr);
    engine::Label* status = overlay->statusLabel;
    ASSERT_NE(status, nullptr);
    overlay->showPlayerReady(GetParam().name, 6);
    const std::string text = status->getString();
    const std::string count = "6";
    // rfind takes the last "6", so a digit inside a name is not taken for the count.
    const size_t at = text.rfind(count);
    ASSERT_NE(at, std::string::npos) << text;
    // Laid out at the panel's width without a height limit: the text without its count takes
    // as many lines as the text with it.
    auto height = [&](const std::string& s) {
        engine::Label* laid = engine::Label::createWithSystemFont(s, status->getSystemFontName(),
                                                                  status->getSystemFontSize(),
                                                                  engine::Size(status->getDimensions().width, 0));
        return laid ? laid->getContentSize().height : -1.0f;
    };
    std::string withoutCount = text;
    withoutCount.erase(at, count.size());
    // Equal heights mean removing the count removes no line, so the count shares its line with
    // words.
    EXPECT_FLOAT_EQ(height(text), height(withoutCount)) << text;
    EXPECT_LE(height(text), status->getDimensions().height) << text;
}

TEST_P(ReadyCountLine, TheReadyPanelLooksRight)
{
    // One picture per language, with the longest name.
    const std::string name = GetParam().name;
    const bool english = std::string(GetParam().language) == "en";
    // Only the longest name of each language gets a picture; other cases skip.
    if (name != (english ? "Maximilian_Longname20" : "一个很长很长的玩家名字啊"))
        GTEST_SKIP();
    LoadingOverlay* overlay = addOverlay(10);
    overlay->showFindingPlayers(nullptr);
    // The spinner is stopped so the compared frame does not depend on its turn.
    overlay->spinner->stopAllActions();
    overlay->showPlayerReady(name, 6);
    frames(2);
    EXPECT_TRUE(frameMatches(std::string("wait_ready_") + GetParam().language));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReadyCountLine,
    ::testing::Values(ReadyCase{"en", "Ann"}, ReadyCase{"en", "Bartholomew"}, ReadyCase{"en", "Maximilian_Longname20"},
                      ReadyCase{"en", "Ann Marie Smith"}, ReadyCase{"zh", "小明"}, ReadyCase{"zh", "一个很长很长的玩家名字啊"},
                      ReadyCase{"zh", "Maximilian_Longname20"}));

} // namespace
