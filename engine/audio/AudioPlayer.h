#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/audio/AudioSession.h"
#include "engine/audio/OpenAL.h"
#include "engine/audio/SoundFile.h"
#include "engine/base/Ref.h"

namespace engine {
class Scheduler;
}

namespace audio {

class AudioPlayer;

class AudioPlayerDelegate
{
public:
    virtual ~AudioPlayerDelegate() = default;
    // On the main thread, from AudioPlayer::update, after the last loop ended.
    virtual void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) {}
    virtual void audioPlayerBeginInterruption(AudioPlayer* player) {}
    virtual void audioPlayerEndInterruption(AudioPlayer* player) {}
};

// The platform's music player: streams one file through an OpenAL source of its own, in a
// context of its own on the shared output device, so the effects' master gain and their
// context's interruptions leave it alone. A refill thread, running while any player exists,
// decodes and tops up the queue of every playing player, so music never runs dry when frames
// are slow or stopped. "Finished" is delivered only by update(), which the frame loop calls
// (attachToScheduler) and tests call directly, so it always arrives on the main thread.
// One lock guards every player's state and each player's OpenAL calls, which the refill
// thread shares with the main thread.
class AudioPlayer : public engine::Ref, private AudioSessionInterruptible
{
public:
    // A player owned by the caller (released with release()), or null with the reason in
    // `error` when the file cannot be decoded or has more than two channels.
    static AudioPlayer* open(const std::string& path, std::string* error);

    ~AudioPlayer() override;

    // Makes the source and queues the first audio; false with no sound device.
    bool prepareToPlay();
    // Plays from the current time; false when it cannot.
    bool play();
    void pause();
    // Stops playing and lets the queued audio go; the current time stays where it was.
    void stop();
    bool isPlaying() const;

    double currentTime();
    void setCurrentTime(double seconds);
    double duration() const;

    float volume() const { return _volume; }
    void setVolume(float volume);
    // Plays numberOfLoops + 1 times; a negative count loops until stopped.
    int numberOfLoops() const;
    void setNumberOfLoops(int loops);

    AudioPlayerDelegate* delegate() const { return _delegate; }
    void setDelegate(AudioPlayerDelegate* delegate) { _delegate = delegate; }

    const std::string& path() const { return _path; }
    int channels() const { return _file.channels(); }
    int sampleRate() const { return _file.sampleRate(); }

    // Refills every playing player and delivers the finished callbacks. Main thread.
    static void update();
    // Test aid: waits until the refill thread has made `passes` more complete passes over the
    // players, or rests because none of them plays; false when `timeoutSeconds` run out first.
    static bool waitForRefillPasses(int passes, double timeoutSeconds);
    // Calls update() once a frame from the scheduler; null detaches.
    static void attachToScheduler(engine::Scheduler* scheduler);

private:
    struct QueuedBuffer
    {
        ALuint buffer;
        int64_t startFrame;
        int64_t frames;
    };

    AudioPlayer() = default;

    bool sessionInterruptionBegan() override;
    void sessionInterruptionEnded() override;

    // The helpers below run with the players' lock held.
    // The refill thread's body.
    static void refill();
    bool prepareLocked();
    bool playLocked();
    void pauseLocked();

    bool ensureSource();
    void flushQueue();
    // Decodes into free buffers and queues them; false when nothing more will come.
    void fillQueue();
    bool fillBuffer(ALuint buffer);
    int64_t currentFrame();
    void stream();
    ALint sourceState();

    std::string _path;
    SoundFile _file;
    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
    ALuint _source = 0;
    std::vector<ALuint> _freeBuffers;
    std::vector<ALuint> _allBuffers;
    std::deque<QueuedBuffer> _queued;
    std::vector<int16_t> _scratch;

    bool _playing = false;
    int64_t _position = 0;    // where playback resumes when nothing is queued
    int64_t _decodeFrame = 0; // the next frame the decoder gives
    bool _decodeDone = false; // every loop has been decoded
    bool _decodeFailed = false;
    int64_t _framesThisPass = 0;
    int _loopsDone = 0;
    float _volume = 1.0f;
    int _numberOfLoops = 0;
    AudioPlayerDelegate* _delegate = nullptr;
};

} // namespace audio
