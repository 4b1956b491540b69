// What one received chat costs the game's main thread: the opponent's words arrive as the match
// code posts them ("MATCH_GAME_MESSAGE" of kind 4) to the online result screen, which shows them
// in a bubble. Measured as the main thread's CPU time of the post and of the frame after it
// (where a bubble held back for a later frame is laid out), less the same frame without a chat.
//
// Three texts: one word, the longest chat the receiver takes (512 bytes) in English words, and
// the same in Chinese. Every chat is new text (the Chinese one of characters not shown before),
// as an opponent who wants to cost the most would send. The figures are medians; the last line
// is "ratio: X", the dearer longest chat over the one-word chat. Then a storm: 3,000 longest
// chats posted 24 a frame (the most the match code hands on in one frame), and the longest
// frame of it.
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
        char home[] = "/tmp/chat-bench-XXXXXX";
        if (!mkdtemp(home)) {
            *error = "no private writable directory";
            return false;
        }
        writable = home;
        engine::FileUtilsLinux::setResourceRootOverride(LINEHEROES_BUNDLE_DIR);
        engine::FileUtilsLinux::setWritablePathOverride(writable);
        engine::FileUtils::getInstance()->setSearchPaths({"sounds", "cfgs", "AdRes", ""});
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
        std::string command = "rm -rf '" + writable + "'";
        if (writable.rfind("/tmp/chat-bench-", 0) == 0)
            (void)std::system(command.c_str());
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

    std::string writable;
    MatchOverLayer* layer = nullptr;
};

ChatStage g_stage;
bool g_ready = false;
std::string g_setupError;

// Texts of exactly `bytes` bytes or just under, new each time.
std::string englishText(size_t bytes, int turn)
{
    static const char* const kWords[] = {"that",  "was",   "a",     "close", "one",   "I",      "almost", "had",
                                         "you",   "on",    "the",   "last",  "wall",  "again?", "top",    "line",
                                         "quick", "brown", "round", "jump",  "never", "block",  "green",  "lucky"};
    constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
    std::string text;
    for (int i = turn;; ++i) {
        const std::string word = kWords[(i * 7 + turn) % kWordCount];
        if (text.size() + word.size() + 1 > bytes)
            break;
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

std::string chineseText(size_t bytes, int turn)
{
    // A different run of the common block for every chat: glyphs no chat before has shown.
    const size_t chars = bytes / 3;
    char32_t first = static_cast<char32_t>(0x4E00 + (turn * chars) % 0x4000);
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
};

std::string chatText(int kind, int turn)
{
    switch (kind) {
    case kLongEnglish:
        return englishText(MatchRecords::kMaxChatBytes, turn);
    case kLongChinese:
        return chineseText(MatchRecords::kMaxChatBytes, turn);
    default:
        return turn % 2 ? "gg" : "hi";
    }
}

double g_medianMs[3] = {-1, -1, -1};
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

BENCHMARK(BM_Chat)->Arg(kOneWord)->Arg(kLongEnglish)->Arg(kLongChinese)->Iterations(40)->UseManualTime()->Unit(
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
                ChatStage::post(chatText(sent % 2 ? kLongChinese : kLongEnglish, ++g_turn));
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
    std::printf("storm of %d longest chats, %d a frame: longest frame %.3f ms, all %.1f ms\n", kStormChats,
                kChatsPerFrame, stormWorstMs, stormTotalMs);
    const double longest = std::max(g_medianMs[kLongEnglish], g_medianMs[kLongChinese]);
    const double ratio = g_medianMs[kOneWord] > 0 ? longest / g_medianMs[kOneWord] : -1.0;
    std::printf("ratio: %.3f\n", ratio);
    return 0;
}
