/*
 * Checks that the SoundEngine keeps OpenAL calls from other threads out of an error check that is
 * in progress, and that unloading a buffer detaches it from every source before deleting it.
 * SequenceChecker is a single process-wide observer installed through al::setCallObserver. Each
 * OpenAL call the engine makes passes through note, which records violations and counters under
 * one mutex. The tests make their setup calls first, then install the checker, run the engine,
 * uninstall it and read what it recorded; TearDown uninstalls it again for a test that ended
 * early.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/audio/ALCalls.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/SoundSource.h"
#include "engine/base/AutoreleasePool.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

// The table is indexed by the enum's value, so its order must follow al::Call's.
const char* callName(al::Call call)
{
    static const char* const names[] = {
        "BufferData", "DeleteBuffers", "DeleteSources",      "GenBuffers",   "GenSources",        "GetError",
        "GetListenerf", "GetSource3f", "GetSourcef",         "GetSourcei",   "Listenerf",         "Source3f",
        "SourcePause",  "SourcePlay",  "SourceQueueBuffers", "SourceRewind", "SourceStop",        "SourceUnqueueBuffers",
        "Sourcef",      "Sourcei",     "SequenceBegin",      "SequenceEnd",
    };
    return names[static_cast<int>(call)];
}

// Watches every OpenAL call the engine makes. OpenAL keeps one error flag per context, so a
// thread between the start and the end of its error check owns the context: any call from
// another thread on it meanwhile is an interleaving. It also follows which buffer each source
// holds, so a buffer deleted while a source still holds it is caught.
class SequenceChecker
{
public:
    static SequenceChecker& instance()
    {
        static SequenceChecker checker;
        return checker;
    }

    // holdOtherThreads is how long an error check on a thread other than the main one is held
    // open; zero turns the hold off.
    void install(std::thread::id mainThread, std::chrono::milliseconds holdOtherThreads)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _mainThread = mainThread;
        _hold = holdOtherThreads;
        al::setCallObserver(&SequenceChecker::observe);
    }
    void uninstall() { al::setCallObserver(nullptr); }

    std::vector<std::string> violations()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _violations;
    }
    int sequencesOffMain()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _sequencesOffMain;
    }
    int deletedBuffers()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _deletedBuffers;
    }
    int detachments()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _detachments;
    }

private:
    static void observe(const al::CallInfo& info) { instance().note(info); }

    void note(const al::CallInfo& info)
    {
        const std::thread::id me = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(_mutex);
        // The check runs before this call's own bookkeeping, so a thread's own SequenceBegin never
        // counts against it, while a call on the same context from any thread with an open check
        // does.
        for (const auto& [key, depth] : _depth) {
            if (depth > 0 && key.first == info.context && key.second != me) {
                std::ostringstream text;
                text << "al" << callName(info.call) << " from thread " << me << " inside the error check of thread "
                     << key.second;
                _violations.push_back(text.str());
                _interleaved = true;
                // Wakes a held thread at once, since the overlap it was held to expose has already
                // happened.
                _changed.notify_all();
            }
        }
        switch (info.call) {
        case al::Call::SequenceBegin:
            // Depth is kept per context and per thread, so nested checks on one thread stay open
            // until the outermost one ends.
            ++_depth[{info.context, me}];
            break;
        case al::Call::SequenceEnd:
            --_depth[{info.context, me}];
            break;
        case al::Call::Sourcei:
            if (info.param == AL_BUFFER) {
                // Setting AL_BUFFER records the buffer the source now holds; a value of 0 counts
                // as a detachment and is stored as buffer 0.
                _attached[{info.context, info.name}] = static_cast<ALuint>(info.value);
                if (info.value == 0)
                    ++_detachments;
            }
            break;
        case al::Call::DeleteSources:
            // A deleted source holds nothing, so deleting its buffer afterwards is no violation.
            _attached.erase({info.context, info.name});
            break;
        case al::Call::DeleteBuffers:
            ++_deletedBuffers;
            // Any source whose last recorded buffer is the deleted one is reported.
            for (const auto& [source, buffer] : _attached) {
                if (buffer == info.name) {
                    std::ostringstream text;
                    text << "buffer " << buffer << " deleted while source " << source.second << " holds it";
                    _violations.push_back(text.str());
                }
            }
            break;
        default:
            break;
        }
        // Another thread's check is held open for a while, so that a call the engine fails
        // to keep out lands inside it instead of slipping through by luck.
        if (info.call == al::Call::SequenceBegin && me != _mainThread && _hold.count() > 0) {
            ++_sequencesOffMain;
            _interleaved = false;
            // The observer runs on the thread making the call, so that thread's check stays open
            // while it waits. wait_for releases the mutex meanwhile, so calls from other threads
            // are still noted, and the wait ends early once one of them lands inside the check.
            _changed.wait_for(lock, _hold, [this] { return _interleaved; });
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::thread::id _mainThread;
    std::chrono::milliseconds _hold{0};
    bool _interleaved = false;
    // Maps (context, thread) to how deep that thread's open checks go.
    std::map<std::pair<ALCcontext*, std::thread::id>, int> _depth;
    // Maps (context, source) to the buffer last set on that source.
    std::map<std::pair<ALCcontext*, ALuint>, ALuint> _attached;
    std::vector<std::string> _violations;
    int _sequencesOffMain = 0;
    int _deletedBuffers = 0;
    int _detachments = 0;
};

class OpenALSequenceTest : public LoopbackTest
{
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        _dir = tempDir();
        engine = new SoundEngine();
        ASSERT_TRUE(engine->functioning());
    }
    void TearDown() override
    {
        SequenceChecker::instance().uninstall();
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        if (engine)
            engine->release();
    }

    std::string tone(int soundId)
    {
        ToneShape shape;
        shape.frames = 4410;
        return writeTone(_dir + "/tone" + std::to_string(soundId) + ".wav", shape);
    }

    ALint bufferOf(ALuint source)
    {
        ALint buffer = -1;
        // The -1 is left in place when the query writes no value.
        alGetSourcei(source, AL_BUFFER, &buffer);
        return buffer;
    }

    SoundEngine* engine = nullptr;
    std::string _dir;
};

TEST_F(OpenALSequenceTest, LoaderChecksNeverInterleaveWithPlaysOnTheMainThread)
{
    constexpr int kSounds = 4;
    std::vector<BufferLoadRequest> requests;
    for (int id = 0; id < kSounds; ++id) {
        // Every sound is loaded synchronously first, so the asynchronous requests below reload ids
        // that are already in use.
        ASSERT_TRUE(engine->loadBuffer(id, tone(id)));
        requests.push_back({tone(id), id});
    }
    SequenceChecker& checker = SequenceChecker::instance();
    // A 30 ms hold keeps each of the loader's checks open long enough for this thread's calls to
    // fall inside it, should the engine let them.
    checker.install(std::this_thread::get_id(), std::chrono::milliseconds(30));

    // Every sound is reloaded (unloaded first) on the loader thread while this thread keeps
    // playing, stopping and holding those very sounds.
    engine->loadBuffersAsynchronously(requests);
    int rounds = 0;
    while (engine->asynchLoadProgress() < 1.0f) {
        for (int id = 0; id < kSounds; ++id) {
            // Looping plays, changes to held sources and master-gain changes make calls of several
            // kinds race the loader.
            const ALuint played = engine->playSound(id, 0, 1.0f, 0.0f, 1.0f, true);
            if (SoundSource* held = engine->soundSourceForSound(id, 0)) {
                held->setGain(0.5f);
                held->play();
            }
            // Odd rounds also stop the source just played; result codes are not source ids and are
            // skipped.
            if (played != kAudioSoundMuted && played != kAudioNoSource && rounds % 2)
                engine->stopSound(played);
            engine->setMasterGain(rounds % 2 ? 0.5f : 1.0f);
        }
        // Draining the pool each round releases the objects the loop autoreleased.
        engine::PoolManager::getInstance()->getCurrentPool()->clear();
        ++rounds;
    }
    engine->waitForAsynchronousLoads();
    checker.uninstall();

    EXPECT_GT(rounds, 0);
    EXPECT_GE(checker.sequencesOffMain(), kSounds); // the loader's checks were seen and held open
    const std::vector<std::string> violations = checker.violations();
    EXPECT_TRUE(violations.empty()) << violations.size() << " violations, first: " << violations.front();
    EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR);
    for (int id = 0; id < kSounds; ++id)
        EXPECT_TRUE(engine->validateBufferId(id)) << id;
}

TEST_F(OpenALSequenceTest, UnloadingDetachesEverySourceBeforeTheBufferGoes)
{
    ASSERT_TRUE(engine->loadBuffer(0, tone(0)));
    ASSERT_TRUE(engine->loadBuffer(1, tone(1)));
    // first loops on buffer 0, second plays buffer 0 once, and other loops on buffer 1.
    const ALuint first = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    const ALuint second = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, false);
    const ALuint other = engine->playSound(1, 0, 1.0f, 0.0f, 1.0f, true);
    SoundSource* held = engine->soundSourceForSound(0, 0);
    ASSERT_NE(held, nullptr);
    held->setLooping(true);
    ASSERT_TRUE(held->play());
    render(8820); // the second, not looping, has finished: stopped but still holding the buffer
    ASSERT_NE(bufferOf(second), 0);

    SequenceChecker& checker = SequenceChecker::instance();
    // No hold: the unload runs on this thread alone.
    checker.install(std::this_thread::get_id(), std::chrono::milliseconds(0));
    EXPECT_TRUE(engine->unloadBuffer(0));
    checker.uninstall();

    EXPECT_EQ(checker.deletedBuffers(), 1);
    // Three sources hold buffer 0 (first, second and the held source), and each must be set to
    // buffer 0 before the single delete.
    EXPECT_EQ(checker.detachments(), 3);
    const std::vector<std::string> violations = checker.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
    for (ALuint source : {first, second}) {
        EXPECT_EQ(bufferOf(source), 0) << source;
        EXPECT_NE(source, other);
    }
    EXPECT_FALSE(held->isPlaying());
    EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR);
    // The sound on another buffer plays on.
    ALint state = 0;
    alGetSourcei(other, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

} // namespace
