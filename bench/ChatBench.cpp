// What one received chat costs the game's main thread: the opponent's words arrive as the match
// code posts them ("MATCH_GAME_MESSAGE" of kind 4) to the online result screen, which shows them
// in a bubble. Measured as the main thread's CPU time of the post and of the frame after it,
// less the same frame without a chat.
//
// The texts: one word, and the longest chat the receiver takes (512 bytes) of English words and
// of Chinese words, each chat new text in a new order. The last line is "ratio: X", the dearer
// longest chat over the one-word chat (medians). Printed beside it: a longest chat of Chinese
// characters no chat before has shown (each loaded from its font first, the most an opponent can
// make one chat cost), and a storm of 3,000 such chats and English ones posted 24 a frame (the
// most the match code hands on in one frame) with its longest frame. And what showing a bubble
// costs the main thread after its layout, in wall time (waits for the GL driver included): the
// label's texture (its text drawn and uploaded) and the first frame that draws the bubble,
// finished (less the same frame without it), against one frame at 60 Hz.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchDirector.h"
#include "bench/support/BenchTiming.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/Scene.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/FileUtils.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/platform/FileUtilsLinux.h"
#include "game/results/MatchOverLayer.h"
#include "game/state/SingletonState.h"
#include "services/net/MatchRecords.h"

namespace {

using bench::median;
using bench::threadCpuMs;
using bench::wallMs;

constexpr int kWidth = 680;
constexpr int kHeight = 1136;
constexpr int kStormChats = 3000;
// The match code hands on at most this many records a frame.
constexpr int kChatsPerFrame = 24;

class ChatStage : public BenchDirector
{
public:
    bool setUp(std::string* error)
    {
        if (!useBundle("chat-bench", LINEHEROES_BUNDLE_DIR, error))
            return false;
        if (!open("chat-bench", kWidth, kHeight, true, error))
            return false;
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Assets.plist");
        engine::UserDefault* settings = engine::UserDefault::getInstance();
        settings->setStringForKey("OurPlayNameStr", "Ann");
        settings->setStringForKey("OtherPlayNameStr", "Bob");
        settings->setIntegerForKey("KUserLikeHero", 0);
        SingletonState* state = SingletonState::getInstance();
        state->isSoundOn = true;
        state->mode = 0;
        state->difficulty = 4;

        engine::Scene* scene = engine::Scene::create();
        layer = MatchOverLayer::create();
        if (!layer) {
            *error = "no result screen";
            return false;
        }
        layer->initWithTime(12.5);
        scene->addChild(layer);
        director->runWithScene(scene);
        for (int i = 0; i < 10; ++i)
            step();
        return true;
    }

    void tearDown()
    {
        close();
        removeWritable();
    }

    static void post(const std::string& text)
    {
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::create("4"), "MessageType");
        payload->setObject(engine::__String::create(text), "PlayerMessage");
        engine::__NotificationCenter::getInstance()->postNotification("MATCH_GAME_MESSAGE", payload);
    }

    // No bubble left from the chat before.
    void clearBubbles()
    {
        while (engine::Node* bubble = layer->getChildByTag(SingletonState::kMessageBubbleTag))
            bubble->removeFromParent();
        step();
    }

    MatchOverLayer* layer = nullptr;
};

ChatStage g_stage;
bool g_ready = false;
std::string g_setupError;

// Words strung together, `separator` between them, up to `bytes` bytes: in a new order each turn.
std::string wordsText(const std::vector<std::string>& words, const std::string& separator, size_t bytes, int turn)
{
    std::string text;
    for (int i = turn;; ++i) {
        const std::string& word = words[static_cast<size_t>(i * 7 + turn) % words.size()];
        const size_t gap = text.empty() ? 0 : separator.size();
        if (text.size() + gap + word.size() > bytes)
            break;
        if (gap)
            text += separator;
        text += word;
    }
    return text;
}

std::string englishText(size_t bytes, int turn)
{
    static const std::vector<std::string> kWords = {
        "that",  "was",   "a",     "close", "one",   "I",      "almost", "had",   "you",   "on",    "the",  "last",
        "wall",  "again?", "top",  "line",  "quick", "brown",  "round",  "jump",  "never", "block", "green", "lucky"};
    return wordsText(kWords, " ", bytes, turn);
}

// The common characters a player types.
std::string chineseText(size_t bytes, int turn)
{
    static const std::vector<std::string> kWords = {
        "这一局", "太险了", "我差点", "就赢了", "再来", "一局吧", "你好", "厉害",   "最上面", "那条线", "跟上", "速度",
        "谢谢",   "加油",   "明天",   "继续",   "比赛", "好玩",   "等一下", "准备", "开始",   "输了",   "下次", "一定"};
    return wordsText(kWords, "", bytes, turn);
}

// Characters no chat before has shown: each must first be loaded from its font, the most an
// opponent can make a chat cost.
std::string newCharacters(size_t bytes, int turn)
{
    const size_t chars = bytes / 3;
    const char32_t first = static_cast<char32_t>(0x4E00 + (turn * chars) % 0x4000);
    std::string text;
    for (size_t i = 0; i < chars; ++i) {
        const char32_t c = first + static_cast<char32_t>(i);
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

enum Kind
{
    kOneWord = 0,
    kLongEnglish = 1,
    kLongChinese = 2,
    kNewCharacters = 3,
};

std::string chatText(int kind, int turn)
{
    switch (kind) {
    case kLongEnglish:
        return englishText(MatchRecords::kMaxChatBytes, turn);
    case kLongChinese:
        return chineseText(MatchRecords::kMaxChatBytes, turn);
    case kNewCharacters:
        return newCharacters(MatchRecords::kMaxChatBytes, turn);
    default:
        return turn % 2 ? "gg" : "hi";
    }
}

double g_medianMs[4] = {-1, -1, -1, -1};
int g_turn = 0;

void BM_Chat(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    std::vector<double> costs;
    for (auto _ : state) {
        g_stage.clearBubbles();
        // The same frame without a chat, right before.
        const double quietStart = threadCpuMs();
        g_stage.step();
        const double quiet = threadCpuMs() - quietStart;
        g_stage.clearBubbles();
        const std::string text = chatText(kind, ++g_turn);
        const double start = threadCpuMs();
        ChatStage::post(text);
        g_stage.step();
        const double cost = threadCpuMs() - start - quiet;
        costs.push_back(cost);
        state.SetIterationTime(std::max(cost, 0.0) / 1e3);
    }
    const double m = median(costs);
    g_medianMs[kind] = std::max(g_medianMs[kind], m);
    state.counters["chat_ms"] = m;
}

// -1: not measured.
double g_textureMs[4] = {-1, -1, -1, -1};
double g_firstFrameMs[4] = {-1, -1, -1, -1};
constexpr double kFrameMs = 1000.0 / 60.0;

// A frame drawn and finished by the GL driver, in wall time.
double finishedFrameMs()
{
    const double start = wallMs();
    g_stage.step();
    glFinish();
    return wallMs() - start;
}

void BM_BubbleShown(benchmark::State& state)
{
    if (!g_ready) {
        state.SkipWithError(g_setupError.c_str());
        return;
    }
    const int kind = static_cast<int>(state.range(0));
    const float width = static_cast<float>(kWidth) - 48; // the bubble's text, clear of both edges
    std::vector<double> textures, frames;
    for (auto _ : state) {
        g_stage.clearBubbles();
        glFinish(); // that frame's drawing is not this one's
        const double quiet = finishedFrameMs();
        const std::string line = "Bob: " + chatText(kind, ++g_turn);
        // The layout, as the bubble makes it (not timed here: BM_Chat has it), then its texture.
        float size = 0;
        const std::string shown =
            SingletonState::bubbleText(line, width, g_stage.layer->bubbleStrip(), &size);
        const double textureStart = wallMs();
        engine::Label* label = engine::Label::createWithSystemFont(
            shown, "ArialRoundedMTBold", size, engine::Size(width, 0), engine::TextHAlignment::LEFT,
            engine::TextVAlignment::CENTER);
        if (label)
            label->getContentSize();
        const double texture = wallMs() - textureStart;
        // The bubble's first frame: the label drawn where the bubble shows it.
        if (label) {
            label->setAnchorPoint(engine::Point(0, 0.5f));
            label->setPosition(engine::Point(24, 60));
            g_stage.layer->addChild(label, 10, SingletonState::kMessageBubbleTag);
        }
        const double frame = finishedFrameMs() - quiet;
        textures.push_back(texture);
        frames.push_back(frame);
        state.SetIterationTime(std::max(texture + frame, 0.0) / 1e3);
    }
    g_textureMs[kind] = median(textures);
    g_firstFrameMs[kind] = median(frames);
    state.counters["texture_ms"] = median(textures);
    state.counters["first_frame_ms"] = median(frames);
}

BENCHMARK(BM_BubbleShown)->Arg(kOneWord)->Arg(kLongEnglish)->Arg(kLongChinese)->Arg(kNewCharacters)->Iterations(40)->UseManualTime()->Unit(
    benchmark::kMillisecond);

BENCHMARK(BM_Chat)->Arg(kOneWord)->Arg(kLongEnglish)->Arg(kLongChinese)->Arg(kNewCharacters)->Iterations(40)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    g_ready = g_stage.setUp(&g_setupError);
    if (!g_ready)
        std::fprintf(stderr, "setup failed: %s\n", g_setupError.c_str());

    benchmark::RunSpecifiedBenchmarks();

    double stormWorstMs = -1;
    double stormTotalMs = -1;
    // CHAT_BENCH_STORM=0 leaves the storm out (for profiling the single chats).
    const char* storm = std::getenv("CHAT_BENCH_STORM");
    if (g_ready && !(storm && std::string(storm) == "0")) {
        g_stage.clearBubbles();
        stormWorstMs = 0;
        const double stormStart = threadCpuMs();
        for (int sent = 0; sent < kStormChats;) {
            const double frameStart = threadCpuMs();
            for (int i = 0; i < kChatsPerFrame && sent < kStormChats; ++i, ++sent)
                ChatStage::post(chatText(sent % 2 ? kNewCharacters : kLongEnglish, ++g_turn));
            g_stage.step();
            stormWorstMs = std::max(stormWorstMs, threadCpuMs() - frameStart);
        }
        stormTotalMs = threadCpuMs() - stormStart;
    }
    if (g_ready)
        g_stage.tearDown();
    std::printf("one-word chat: %.3f ms\n", g_medianMs[kOneWord]);
    std::printf("longest chat, English: %.3f ms\n", g_medianMs[kLongEnglish]);
    std::printf("longest chat, Chinese: %.3f ms\n", g_medianMs[kLongChinese]);
    std::printf("longest chat of characters never shown before: %.3f ms (%.3f of a one-word chat)\n",
                g_medianMs[kNewCharacters],
                g_medianMs[kOneWord] > 0 ? g_medianMs[kNewCharacters] / g_medianMs[kOneWord] : -1.0);
    std::printf("storm of %d longest chats, %d a frame: longest frame %.3f ms, all %.1f ms\n", kStormChats,
                kChatsPerFrame, stormWorstMs, stormTotalMs);
    const char* names[4] = {"one-word chat", "longest chat, English", "longest chat, Chinese",
                            "longest chat of characters never shown before"};
    for (int kind = kOneWord; kind <= kNewCharacters; ++kind) {
        if (g_textureMs[kind] < 0) { // left out by a filter
            std::printf("%s, after its layout: not measured\n", names[kind]);
            continue;
        }
        const double after = g_textureMs[kind] + g_firstFrameMs[kind];
        std::printf("%s, after its layout: texture %.3f ms, first frame %.3f ms, together %.3f ms (%s one frame, "
                    "%.1f ms)\n",
                    names[kind], g_textureMs[kind], g_firstFrameMs[kind], after,
                    after <= kFrameMs ? "within" : "beyond", kFrameMs);
    }
    const double longest = std::max(g_medianMs[kLongEnglish], g_medianMs[kLongChinese]);
    const double ratio = g_medianMs[kOneWord] > 0 ? longest / g_medianMs[kOneWord] : -1.0;
    std::printf("ratio: %.3f\n", ratio);
    return 0;
}
