#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"
#include "engine/base/Graphemes.h"
#include "engine/base/UserDefault.h"
#include "game/online/InvitePicker.h"
#include "game/online/OnlineChooseHeroScene.h"
#include "game/play/PlayField.h"
#include "game/play/RoundEnd.h"
#include "game/popups/InviteLayer.h"
#include "game/popups/LoadingOverlay.h"
#include "game/popups/NameText.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/PlayerNames.h"
#include "services/net/FakeGameNetwork.h"
#include "tests/game/OnScreenChecks.h"
#include "tests/game/TitleFixture.h"

namespace {

using engine::Label;
using engine::Rect;
using game_test::worldBox;

// `phrase` repeated and cut to exactly `bytes` bytes.
std::string nameOf(const std::string& phrase, size_t bytes)
{
    std::string name;
    while (name.size() < bytes)
        name += phrase;
    return name.substr(0, bytes);
}

// A family (four people joined), a thumb with its skin tone and a flag, among words: 64 bytes
// of characters that a cut must keep whole.
const std::string kFamily = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
                            "\xE2\x80\x8D\xF0\x9F\x91\xA6";
const std::string kEmojiName = engine::Graphemes::cut(
    "Annabelle " + kFamily + " and \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3 " + kFamily, 64);

struct NameCase
{
    const char* title;
    std::string name;
    bool mayBeShortened;
    bool blank = false; // shown as a player without a name
};

const NameCase kNames[] = {
    {"Short", "Ann", false},
    {"SixtyFourBytes", nameOf("Maximilian Alexander Longname ", 64), true},
    {"HundredBytes", nameOf("Bartholomew Fitzgerald Worthington ", 100), true},
    // 21 characters, 63 bytes.
    {"Chinese", "一个很长很长的玩家名字啊真的非常非常长哦", true},
    {"NoSpaces", nameOf("Wolfeschlegelsteinhausenbergerdorff", 64), true},
    {"Emoji", kEmojiName, true},
    // A name of only spaces is no name: the player is named as one without a name.
    {"Blank", "      ", false, true},
};

enum class Place
{
    VersusHeader,
    ResultNameRow,
    ReadyMessage,
    WaitingMessage,
    RoundHeroes,
    InviteList,
    InvitationOffer,
    InviteAnswer,
};

const char* placeName(Place p)
{
    switch (p) {
    case Place::VersusHeader: return "VersusHeader";
    case Place::ResultNameRow: return "ResultNameRow";
    case Place::ReadyMessage: return "ReadyMessage";
    case Place::WaitingMessage: return "WaitingMessage";
    case Place::RoundHeroes: return "RoundHeroes";
    case Place::InviteList: return "InviteList";
    case Place::InvitationOffer: return "InvitationOffer";
    case Place::InviteAnswer: return "InviteAnswer";
    }
    return "?";
}

class NameEverywhereTest : public game_test::TitleFixture,
                           public ::testing::WithParamInterface<std::tuple<size_t, Place>>
{
protected:
    const NameCase& nameCase() const { return kNames[std::get<0>(GetParam())]; }
    const std::string& name() const { return nameCase().name; }
    // The name as the screens call the player.
    std::string shownName() const
    {
        return nameCase().blank ? LocalizedStrings::getInstance()->getString("Nameless Player") : name();
    }

    // `kept` is the start of the name, cut between two characters as a reader sees them.
    void expectWholeCharacters(const std::string& kept) const
    {
        const std::string whole = shownName();
        EXPECT_EQ(whole.compare(0, kept.size(), kept), 0) << kept;
        const std::vector<size_t> ends = engine::Graphemes::ends(whole);
        EXPECT_TRUE(kept.empty() || std::find(ends.begin(), ends.end(), kept.size()) != ends.end())
            << "\"" << kept << "\" ends inside a character";
    }

    void setNames()
    {
        engine::UserDefault::getInstance()->setStringForKey("OurPlayNameStr", name());
        engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", name());
    }

    // The label of a name shows the name, or its first whole characters and an ellipsis when
    // it is long, at no less than the smallest text size.
    void expectShownName(Label* label)
    {
        ASSERT_NE(label, nullptr);
        const std::string shown = label->getString();
        if (shown != shownName()) {
            EXPECT_TRUE(nameCase().mayBeShortened) << "\"" << name() << "\" shown as \"" << shown << "\"";
            const std::string ellipsis = NameText::kEllipsis;
            ASSERT_GT(shown.size(), ellipsis.size()) << shown;
            EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis);
            const std::string kept = shown.substr(0, shown.size() - ellipsis.size());
            expectWholeCharacters(kept);
            // Readable: more than a few characters are left.
            EXPECT_GE(kept.size(), 6u) << shown;
        }
        EXPECT_GE(NameText::shownSize(label), NameText::kSmallestSize - 0.01f) << shown;
    }

    // `label` lies on the screen and overlaps no other visible text under `root`.
    void expectClearOfOtherTexts(Label* label, engine::Node* root)
    {
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(game_test::everythingOnScreen(label));
        const Rect box = worldBox(label);
        std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
            if (!n->isVisible())
                return;
            auto* other = dynamic_cast<Label*>(n);
            if (other && other != label && !other->getString().empty()) {
                EXPECT_FALSE(worldBox(other).intersectsRect(box))
                    << "\"" << label->getString() << "\" runs into \"" << other->getString() << "\"";
            }
            for (engine::Node* child : n->getChildren())
                walk(child);
        };
        walk(root);
    }

    static Label* nameLabelOf(engine::Node* hero)
    {
        if (!hero)
            return nullptr;
        for (engine::Node* child : hero->getChildren())
            if (auto* label = dynamic_cast<Label*>(child))
                return label;
        return nullptr;
    }

    // A status text of the wait's panel: the words around the name are all there, and all of it,
    // wrapped to the label's width, fits the panel.
    void expectStatusFits(LoadingOverlay* wait, const std::string& before, const std::string& after)
    {
        Label* status = wait->statusLabel;
        ASSERT_NE(status, nullptr);
        const std::string text = status->getString();
        EXPECT_NE(text.find(before), std::string::npos) << text;
        EXPECT_NE(text.find(after), std::string::npos) << text;
        const float width = status->getDimensions().width;
        const float height =
            Label::measureSystemFont(text, status->getSystemFontName(), status->getSystemFontSize(),
                                     engine::Size(width, 0))
                .height;
        EXPECT_LE(height, status->getDimensions().height) << text;
        EXPECT_GE(NameText::shownSize(status), NameText::kSmallestSize);
        // The name's part of it is the name or its start with the ellipsis.
        const size_t at = text.find(before) + before.size();
        const size_t end = after.empty() ? text.size() : text.find(after, at);
        const std::string shown = text.substr(at, end - at);
        if (shown != shownName()) {
            EXPECT_TRUE(nameCase().mayBeShortened) << shown;
            const std::string ellipsis = NameText::kEllipsis;
            ASSERT_GE(shown.size(), ellipsis.size()) << shown;
            EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << shown;
            expectWholeCharacters(shown.substr(0, shown.size() - ellipsis.size()));
        }
    }

    LoadingOverlay* waitPanel()
    {
        engine::Scene* scene = engine::Scene::create();
        director->replaceScene(scene);
        frames(2);
        LoadingOverlay* wait = LoadingOverlay::create();
        scene->addChild(wait, 10);
        wait->showFindingPlayers(nullptr);
        frames(1);
        return wait;
    }
};

TEST_P(NameEverywhereTest, TheNameFitsItsPlaceAtAReadableSize)
{
    setNames();
    switch (std::get<1>(GetParam())) {
    case Place::VersusHeader: {
        SingletonState::getInstance()->mode = 0;
        show(OnlineChooseHeroScene::createScene());
        auto* lobby = running<OnlineChooseHeroScene>();
        ASSERT_NE(lobby, nullptr);
        Label* own = nameLabelOf(lobby->getChildByTag(OnlineChooseHeroScene::kOwnHeroTag));
        Label* theirs = nameLabelOf(lobby->getChildByTag(OnlineChooseHeroScene::kOpponentHeroTag));
        // The own hero without a name is still said to be the player's.
        if (PlayerNames::isBlank(name()))
            EXPECT_EQ(own->getString(), LocalizedStrings::getInstance()->getString("Own Hero Name"));
        else
            expectShownName(own);
        expectShownName(theirs);
        expectClearOfOtherTexts(own, lobby);
        expectClearOfOtherTexts(theirs, lobby);
        break;
    }
    case Place::ResultNameRow: {
        for (bool hostWon : {true, false}) {
            SingletonState* s = SingletonState::getInstance();
            s->isPlayer1 = true;
            s->player1Won = hostWon;
            engine::Node* round = startRound(4, 0, 0);
            round->unscheduleUpdate();
            RoundEnd::showMatchResult(round, 12.5);
            auto* result = dynamic_cast<MatchOverLayer*>(round->getChildByTag(998));
            ASSERT_NE(result, nullptr);
            frames(2);
            for (engine::Sprite* hero : {result->getOwnHero(), result->getOpponentHero()}) {
                Label* label = nameLabelOf(hero);
                expectShownName(label);
                expectClearOfOtherTexts(label, result);
            }
        }
        break;
    }
    case Place::ReadyMessage: {
        LoadingOverlay* wait = waitPanel();
        wait->showPlayerReady(name(), 1.2);
        expectStatusFits(wait, "", " is ready!");
        EXPECT_NE(wait->statusLabel->getString().find("\nStarting in "), std::string::npos);
        break;
    }
    case Place::WaitingMessage: {
        LoadingOverlay* wait = waitPanel();
        wait->showWaitingFor(name());
        expectStatusFits(wait, "Waiting for ", "...");
        break;
    }
    case Place::RoundHeroes: {
        startRound(4, 0, 0);
        int named = 0;
        for (engine::Node* child : game->getChildren()) {
            Label* label = dynamic_cast<engine::Sprite*>(child) ? nameLabelOf(child) : nullptr;
            if (!label)
                continue;
            ++named;
            expectShownName(label);
            expectClearOfOtherTexts(label, game);
            EXPECT_LE(worldBox(label).size.width, PlayField::kLongestName + 0.5f);
        }
        EXPECT_EQ(named, 4); // every line's hero, named as its player
        break;
    }
    case Place::InviteList: {
        FakeGameNetwork network{"local", "Me"};
        engine::Scene* scene = engine::Scene::create();
        director->replaceScene(scene);
        frames(2);
        InvitePicker* picker = InvitePicker::create(network, {{"p1", name()}, {"p2", "Zed"}}, "Me",
                                                    [](const NetPlayer&) {});
        ASSERT_NE(picker, nullptr);
        scene->addChild(picker);
        frames(2);
        ASSERT_EQ(picker->rows().size(), 2u);
        const InvitePicker::Row& row = picker->rows().front();
        expectShownName(row.name);
        expectClearOfOtherTexts(row.name, picker);
        const Rect inRow = worldBox(row.item);
        const Rect box = worldBox(row.name);
        EXPECT_GE(box.getMinX(), inRow.getMinX());
        EXPECT_LE(box.getMaxX(), inRow.getMaxX());
        EXPECT_GE(box.getMinY(), inRow.getMinY());
        EXPECT_LE(box.getMaxY(), inRow.getMaxY());
        picker->removeFromParent();
        frames(1);
        break;
    }
    case Place::InvitationOffer: {
        engine::Scene* scene = engine::Scene::create();
        director->replaceScene(scene);
        frames(2);
        InviteLayer* offer = InviteLayer::create(name(), 0, nullptr);
        ASSERT_NE(offer, nullptr);
        scene->addChild(offer);
        offer->showAcquaintance(false);
        frames(30); // slid up
        expectShownName(offer->nameLabel);
        expectClearOfOtherTexts(offer->nameLabel, offer);
        const Rect panel = worldBox(offer->panel);
        const Rect box = worldBox(offer->nameLabel);
        EXPECT_GE(box.getMinX(), panel.getMinX());
        EXPECT_LE(box.getMaxX(), panel.getMaxX());
        offer->forgetOffer();
        break;
    }
    case Place::InviteAnswer: {
        // The inviter's wait: the invitation out, then each answer, with the name on its line.
        LoadingOverlay* wait = waitPanel();
        struct Answer
        {
            const char* key;
            const char* before;
            const char* after;
        };
        for (const Answer& answer : {Answer{"Inviting", "Waiting for ", " to answer..."},
                                     Answer{"Invite Declined", "", " declined"},
                                     Answer{"Invite Playing", "", " is playing"},
                                     Answer{"Invite No Answer", "", " did not answer"}}) {
            SCOPED_TRACE(answer.key);
            wait->showFailure(wait->statusWithName(answer.key, name()));
            expectStatusFits(wait, answer.before, answer.after);
        }
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    NamesByPlace, NameEverywhereTest,
    ::testing::Combine(::testing::Range<size_t>(0, sizeof(kNames) / sizeof(kNames[0])),
                       ::testing::Values(Place::VersusHeader, Place::ResultNameRow, Place::ReadyMessage,
                                         Place::WaitingMessage, Place::RoundHeroes, Place::InviteList,
                                         Place::InvitationOffer, Place::InviteAnswer)),
    [](const ::testing::TestParamInfo<std::tuple<size_t, Place>>& info) {
        return std::string(kNames[std::get<0>(info.param)].title) + "_" + placeName(std::get<1>(info.param));
    });

class NameTextTest : public game_test::PlayFixture
{
};

// The shortening itself: whole characters, the most that fit, the ellipsis only when needed, and
// the name measured on its line with the words around it.
TEST_F(NameTextTest, KeepsTheMostWholeCharactersThatFitWithTheEllipsis)
{
    EXPECT_EQ(NameText::fitted("Ann", 20, 1000), "Ann");
    const std::string chinese = "一个很长很长的玩家名字啊真的非常非常长哦";
    const float width = 150;
    const std::string cut = NameText::fitted(chinese, 20, width);
    const std::string ellipsis = NameText::kEllipsis;
    ASSERT_GT(cut.size(), ellipsis.size());
    const std::string kept = cut.substr(0, cut.size() - ellipsis.size());
    EXPECT_EQ(cut.substr(kept.size()), ellipsis);
    EXPECT_EQ(kept.size() % 3, 0u) << "a character was cut in two";
    EXPECT_EQ(chinese.compare(0, kept.size(), kept), 0);
    EXPECT_LE(NameText::widthOf(cut, 20), width);
    EXPECT_GT(NameText::widthOf(chinese.substr(0, kept.size() + 3) + ellipsis, 20), width);
    // Nothing of it fits: the ellipsis alone.
    EXPECT_EQ(NameText::fitted(chinese, 20, 1), ellipsis);
    // On its line: the words after it take their room; the other line does not count.
    const std::string text = "Waiting for %s to answer\nand a much longer second line that is not the name's";
    const std::string shown = NameText::withName(text, "Bartholomew Fitzgerald", 20, 300);
    const std::string firstLine = shown.substr(0, shown.find('\n'));
    EXPECT_LE(NameText::widthOf(firstLine, 20), 300);
    EXPECT_NE(firstLine.find(ellipsis + " to answer"), std::string::npos) << firstLine;
    EXPECT_EQ(shown.substr(shown.find('\n')), "\nand a much longer second line that is not the name's");
    // A name is never read as a format.
    EXPECT_EQ(NameText::withName("Hi %s!", "50%d %s", 20, 1000), "Hi 50%d %s!");
}

// A family emoji is one character: a name of families is cut between whole families, never
// after a person with a dangling joiner.
TEST_F(NameTextTest, AFamilyEmojiIsKeptWholeOrLeftOut)
{
    const std::string families = kFamily + kFamily + kFamily;
    const std::string ellipsis = NameText::kEllipsis;
    size_t shortest = families.size();
    for (float width = NameText::widthOf(ellipsis, 20); width < NameText::widthOf(families, 20); width += 7) {
        const std::string cut = NameText::fitted(families, 20, width);
        ASSERT_GE(cut.size(), ellipsis.size());
        const std::string kept = cut.substr(0, cut.size() - ellipsis.size());
        EXPECT_EQ(cut.substr(kept.size()), ellipsis);
        EXPECT_EQ(kept.size() % kFamily.size(), 0u) << "cut inside a family at width " << width;
        EXPECT_LE(NameText::widthOf(cut, 20), width);
        // The longest that fits: one more family would not.
        if (kept.size() < families.size()) {
            EXPECT_GT(NameText::widthOf(families.substr(0, kept.size() + kFamily.size()) + ellipsis, 20), width);
        }
        shortest = std::min(shortest, kept.size());
    }
    EXPECT_EQ(shortest, 0u);
}

// Every name place takes a blank alias as the word for a player without a name, marks with no
// letter under them included.
TEST_F(NameTextTest, ABlankAliasIsShownAsAPlayerWithoutAName)
{
    const std::string nameless = LocalizedStrings::getInstance()->getString("Nameless Player");
    for (const std::string& blank : {std::string(), std::string("   "), std::string("\xCC\x81\xCC\x81\xCC\x81"),
                                     std::string("\xE3\x85\xA4\xE2\x80\x8D")}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(NameText::fitted(blank, 20, 1000), nameless);
        EXPECT_EQ(NameText::withName("%s is ready!", blank, 20, 1000), nameless + " is ready!");
    }
    // A braille blank is drawn, so it is a name.
    EXPECT_EQ(NameText::fitted("\xE2\xA0\x80", 20, 1000), "\xE2\xA0\x80");
}

// A name too wide at its size is first set smaller, never below the smallest text, then shortened.
TEST_F(NameTextTest, ALabelShrinksToTheSmallestSizeThenShortens)
{
    Label* fits = NameText::label("Ann", 36, engine::Color3B::BLACK, 300);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->getString(), "Ann");
    EXPECT_FLOAT_EQ(NameText::shownSize(fits), 36);

    const float wide = NameText::widthOf("Bartholomew", 36);
    Label* smaller = NameText::label("Bartholomew", 36, engine::Color3B::BLACK, 0.8f * wide);
    EXPECT_EQ(smaller->getString(), "Bartholomew");
    EXPECT_NEAR(NameText::shownSize(smaller), 0.8f * 36, 0.5f);

    Label* shortened = NameText::label(nameOf("Bartholomew ", 64), 36, engine::Color3B::BLACK, 200);
    EXPECT_NE(shortened->getString(), nameOf("Bartholomew ", 64));
    EXPECT_FLOAT_EQ(NameText::shownSize(shortened), NameText::kSmallestSize);
    EXPECT_LE(shortened->getBoundingBox().size.width, 200.5f);
}

class LongNameScreensTest : public game_test::TitleFixture
{
};

// The versus header, the names over the heroes in the round and the result's name row with the
// longest names (a 100-byte own alias, a 64-byte opponent), as the player sees them.
TEST_F(LongNameScreensTest, TheLobbyAndTheResultWithTheLongestNamesLookRight)
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    defaults->setStringForKey("OurPlayNameStr", kNames[2].name);
    defaults->setStringForKey("OtherPlayNameStr", kNames[1].name);
    defaults->setIntegerForKey("KUserLikeHero", 4);
    SingletonState* s = SingletonState::getInstance();
    s->mode = 0;
    show(OnlineChooseHeroScene::createScene());
    frames(7); // hero 5 on its way up
    EXPECT_TRUE(frameMatches("online_lobby_long_names"));

    s->isPlayer1 = true;
    s->player1Won = false;
    engine::Node* round = startRound(4, 0, 1);
    round->unscheduleUpdate();
    dropCountdown(round);
    frames(2);
    EXPECT_TRUE(frameMatches("online_round_long_names"));
    RoundEnd::showMatchResult(round, 12.345);
    frames(2);
    EXPECT_TRUE(frameMatches("match_result_long_names"));
}

} // namespace
