#include "engine/audio/AudioPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/audio/ALCalls.h"
#include "engine/audio/AudioOutput.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"

namespace audio {

namespace {

// Four quarters of a second at 44.1 kHz: enough to ride over a slow refill or two.
constexpr int kQueueBuffers = 4;
constexpr int64_t kBufferFrames = 11025;
// How often the refill thread looks at the players while any of them plays: far below the
// second the queue holds.
constexpr auto kRefillPeriod = std::chrono::milliseconds(25);

struct FinishedPlayer
{
    AudioPlayer* player;
    bool successfully;
};

// Everything below, and every player's state, is guarded by s_mutex.
std::mutex s_mutex;
std::vector<AudioPlayer*> s_players;
std::vector<FinishedPlayer> s_finished;
std::condition_variable s_wake;   // the refill thread waits here
std::condition_variable s_passed; // a refill pass has ended
uint64_t s_refillPasses = 0;
bool s_refillIdle = false; // the thread waits for a play: nothing is playing
bool s_stopRefilling = false;

engine::Scheduler* s_scheduler = nullptr;
char s_schedulerKey;

// Joined when the last player goes, and at exit in case a player was never released.
struct RefillThread
{
    std::thread thread;
    ~RefillThread() { stop(); }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_stopRefilling = true;
        }
        s_wake.notify_all();
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> lock(s_mutex);
        s_stopRefilling = false;
    }
};
RefillThread s_refill;

// The exit's close of the contexts runs before this file's statics go: the refill thread, which
// mixes through the players' contexts, is stopped first.
void stopRefillAtExit()
{
    s_refill.stop();
}

// Makes the player's context current on this thread only, so the effects' context (and any
// loader thread using it) is left as it was.
class ContextScope
{
public:
    explicit ContextScope(ALCcontext* context)
        : _previous(alcGetThreadContext())
    {
        alcSetThreadContext(context);
        al::DiscardError();
    }
    ~ContextScope() { alcSetThreadContext(_previous); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ALCcontext* _previous;
};

} // namespace

AudioPlayer* AudioPlayer::open(const std::string& path, std::string* error)
{
    auto* player = new AudioPlayer();
    std::string reason;
    if (!player->_file.open(path, &reason) || player->_file.channels() > 2) {
        if (error)
            *error = reason.empty() ? "more than two channels" : reason;
        player->release();
        return nullptr;
    }
    player->_path = path;
    player->_scratch.resize(static_cast<size_t>(kBufferFrames * player->_file.channels()));
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_players.push_back(player);
        if (!s_refill.thread.joinable()) {
            s_refillIdle = false;
            s_refill.thread = std::thread(&AudioPlayer::refill);
        }
    }
    AudioOutput::addExitStep(stopRefillAtExit);
    AudioSession::sharedInstance()->addInterruptible(player);
    return player;
}

AudioPlayer::~AudioPlayer()
{
    AudioSession::sharedInstance()->removeInterruptible(this);
    bool last;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_players.erase(std::remove(s_players.begin(), s_players.end(), this), s_players.end());
        s_finished.erase(std::remove_if(s_finished.begin(), s_finished.end(),
                                        [this](const FinishedPlayer& f) { return f.player == this; }),
                         s_finished.end());
        last = s_players.empty();
    }
    // Out of the list, the refill thread no longer sees this player; with the last one gone
    // the thread itself ends before any context does.
    if (last)
        s_refill.stop();
    if (_context) {
        {
            ContextScope scope(_context);
            al::SourceStop(_source);
            al::Sourcei(_source, AL_BUFFER, 0);
            al::DeleteSources(1, &_source);
            al::DeleteBuffers(static_cast<ALsizei>(_allBuffers.size()), _allBuffers.data());
        }
        AudioOutput::destroyContext(_context);
        AudioOutput::releaseDevice(_device);
    }
}

bool AudioPlayer::ensureSource()
{
    if (_context)
        return true;
    _device = AudioOutput::acquireDevice();
    if (!_device)
        return false;
    _context = AudioOutput::createContext(_device, 0);
    if (!_context) {
        AudioOutput::releaseDevice(_device);
        _device = nullptr;
        return false;
    }
    ContextScope scope(_context);
    al::ErrorCheck check;
    al::GenSources(1, &_source);
    _allBuffers.resize(kQueueBuffers);
    al::GenBuffers(kQueueBuffers, _allBuffers.data());
    if (check.error() != AL_NO_ERROR) {
        // Keep the context: the destructor deletes whatever was made.
        _allBuffers.clear();
        return false;
    }
    _freeBuffers = _allBuffers;
    // Music is heard as it is: centred, never attenuated by distance.
    al::Sourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
    al::Source3f(_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    al::Sourcef(_source, AL_ROLLOFF_FACTOR, 0.0f);
    al::Sourcef(_source, AL_GAIN, _volume);
    return true;
}

bool AudioPlayer::prepareToPlay()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return prepareLocked();
}

bool AudioPlayer::prepareLocked()
{
    if (!ensureSource() || _allBuffers.empty())
        return false;
    ContextScope scope(_context);
    if (_queued.empty() && sourceState() != AL_PAUSED) {
        _file.seekFrame(_position);
        _decodeFrame = _position;
        _decodeDone = false;
        _decodeFailed = false;
        _framesThisPass = 0;
        fillQueue();
    }
    return !_queued.empty();
}

ALint AudioPlayer::sourceState()
{
    ALint state = AL_INITIAL;
    al::GetSourcei(_source, AL_SOURCE_STATE, &state);
    return state;
}

bool AudioPlayer::fillBuffer(ALuint buffer)
{
    const int channels = _file.channels();
    for (;;) {
        if (_decodeDone)
            return false;
        int64_t got = _file.readShorts(_scratch.data(), kBufferFrames);
        if (got < 0) {
            engine::log("audio: the music file %s is damaged: it stops there", _path.c_str());
            _decodeFailed = true;
            _decodeDone = true;
            return false;
        }
        if (got == 0) {
            // A pass that gave nothing would loop forever.
            bool again = _framesThisPass > 0 && (_numberOfLoops < 0 || _loopsDone < _numberOfLoops);
            if (!again || !_file.seekFrame(0)) {
                _decodeDone = true;
                return false;
            }
            ++_loopsDone;
            _decodeFrame = 0;
            _framesThisPass = 0;
            continue;
        }
        al::BufferData(buffer, channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, _scratch.data(),
                     static_cast<ALsizei>(got * channels * static_cast<int64_t>(sizeof(int16_t))), _file.sampleRate());
        al::SourceQueueBuffers(_source, 1, &buffer);
        _queued.push_back({buffer, _decodeFrame, got});
        _decodeFrame += got;
        _framesThisPass += got;
        return true;
    }
}

void AudioPlayer::fillQueue()
{
    while (!_freeBuffers.empty() && !_decodeDone) {
        if (!fillBuffer(_freeBuffers.back()))
            break;
        _freeBuffers.pop_back();
    }
}

void AudioPlayer::flushQueue()
{
    al::SourceStop(_source);
    al::Sourcei(_source, AL_BUFFER, 0);
    for (const QueuedBuffer& q : _queued)
        _freeBuffers.push_back(q.buffer);
    _queued.clear();
}

int64_t AudioPlayer::currentFrame()
{
    if (!_context || _queued.empty())
        return _position;
    ALint state = sourceState();
    ALint offset = 0;
    if (state == AL_PLAYING || state == AL_PAUSED)
        al::GetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the first buffer still queued, processed or not.
    int64_t remaining = offset;
    for (const QueuedBuffer& q : _queued) {
        if (remaining < q.frames)
            return q.startFrame + remaining;
        remaining -= q.frames;
    }
    return _queued.back().startFrame + _queued.back().frames;
}

bool AudioPlayer::isPlaying() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return _playing;
}

bool AudioPlayer::play()
{
    bool playing;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        playing = playLocked();
    }
    if (playing)
        s_wake.notify_all(); // the refill thread looks at players more often while one plays
    return playing;
}

bool AudioPlayer::playLocked()
{
    if (_playing) {
        stream(); // a finished run is reported before it starts again
        if (_playing)
            return true;
    }
    if (!ensureSource() || _allBuffers.empty())
        return false;
    ContextScope scope(_context);
    ALint state = sourceState();
    if (state != AL_PAUSED) {
        if (!_queued.empty())
            flushQueue();
        if (!prepareLocked())
            return false;
    }
    al::ErrorCheck check;
    al::SourcePlay(_source);
    if (check.error() != AL_NO_ERROR)
        return false;
    _playing = true;
    s_refillIdle = false;
    return true;
}

void AudioPlayer::pause()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    pauseLocked();
}

void AudioPlayer::pauseLocked()
{
    if (!_context)
        return;
    ContextScope scope(_context);
    if (_playing)
        _position = currentFrame();
    _playing = false;
    if (sourceState() == AL_PLAYING)
        al::SourcePause(_source);
}

void AudioPlayer::stop()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!_context) {
        _playing = false;
        return;
    }
    ContextScope scope(_context);
    ALint state = sourceState();
    if (_playing || state == AL_PAUSED)
        _position = currentFrame();
    flushQueue();
    _playing = false;
}

double AudioPlayer::currentTime()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!_context)
        return static_cast<double>(_position) / _file.sampleRate();
    ContextScope scope(_context);
    return static_cast<double>(currentFrame()) / _file.sampleRate();
}

void AudioPlayer::setCurrentTime(double seconds)
{
    int64_t frame = std::isnan(seconds) ? 0 : std::llround(seconds * _file.sampleRate());
    frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, _file.declaredFrames()));
    bool playing;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        bool wasPlaying = _playing;
        if (_context) {
            ContextScope scope(_context);
            flushQueue();
        }
        _position = frame;
        _playing = false;
        playing = wasPlaying && playLocked();
    }
    if (playing)
        s_wake.notify_all();
}

double AudioPlayer::duration() const
{
    return static_cast<double>(std::max<int64_t>(0, _file.declaredFrames())) / _file.sampleRate();
}

void AudioPlayer::setVolume(float volume)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    _volume = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f);
    if (_context) {
        ContextScope scope(_context);
        al::Sourcef(_source, AL_GAIN, _volume);
    }
}

int AudioPlayer::numberOfLoops() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return _numberOfLoops;
}

void AudioPlayer::setNumberOfLoops(int loops)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    _numberOfLoops = loops; // read by the refill thread when a pass ends
}

void AudioPlayer::stream()
{
    if (!_playing || !_context)
        return;
    ContextScope scope(_context);
    ALint processed = 0;
    al::GetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !_queued.empty()) {
        ALuint buffer = 0;
        al::SourceUnqueueBuffers(_source, 1, &buffer);
        _freeBuffers.push_back(_queued.front().buffer);
        _queued.pop_front();
    }
    fillQueue();
    if (sourceState() == AL_PLAYING)
        return;
    if (!_queued.empty()) {
        al::SourcePlay(_source); // ran dry between two refills: carry on
        return;
    }
    // The last loop has been heard; update() tells the delegate.
    bool successfully = !_decodeFailed;
    _playing = false;
    _position = 0;
    _loopsDone = 0;
    _decodeDone = false;
    _decodeFailed = false;
    s_finished.push_back({this, successfully});
}

void AudioPlayer::refill()
{
    std::unique_lock<std::mutex> lock(s_mutex);
    while (!s_stopRefilling) {
        bool anyPlaying = false;
        for (AudioPlayer* p : s_players) {
            p->stream();
            anyPlaying = anyPlaying || p->_playing;
        }
        ++s_refillPasses;
        // Idle players need no looking after: play() wakes the thread.
        s_refillIdle = !anyPlaying;
        s_passed.notify_all();
        if (anyPlaying)
            s_wake.wait_for(lock, kRefillPeriod);
        else
            s_wake.wait(lock, [] { return !s_refillIdle || s_stopRefilling; });
    }
}

bool AudioPlayer::waitForRefillPasses(int passes, double timeoutSeconds)
{
    std::unique_lock<std::mutex> lock(s_mutex);
    const uint64_t target = s_refillPasses + static_cast<uint64_t>(std::max(passes, 0));
    return s_passed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [target] { return s_refillPasses >= target || s_refillIdle; });
}

void AudioPlayer::update()
{
    std::vector<FinishedPlayer> finished;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        for (AudioPlayer* p : s_players)
            p->stream();
        finished.swap(s_finished);
        // Held while the delegates run: one of them may release another finished player.
        for (const FinishedPlayer& f : finished)
            f.player->retain();
    }
    for (const FinishedPlayer& f : finished) {
        if (f.player->_delegate)
            f.player->_delegate->audioPlayerDidFinishPlaying(f.player, f.successfully);
        f.player->release();
    }
}

void AudioPlayer::attachToScheduler(engine::Scheduler* scheduler)
{
    if (s_scheduler)
        s_scheduler->unscheduleUpdate(&s_schedulerKey);
    s_scheduler = scheduler;
    if (s_scheduler)
        s_scheduler->schedulePerFrame([](float) { AudioPlayer::update(); }, &s_schedulerKey, 0, false);
}

bool AudioPlayer::sessionInterruptionBegan()
{
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!_playing)
            return false;
        pauseLocked();
    }
    if (_delegate)
        _delegate->audioPlayerBeginInterruption(this);
    return true;
}

void AudioPlayer::sessionInterruptionEnded()
{
    if (_delegate)
        _delegate->audioPlayerEndInterruption(this);
}

} // namespace audio
