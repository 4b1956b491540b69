#include "engine/audio/AudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioOutput.h"
#include "engine/base/Scheduler.h"

namespace audio {

namespace {

// Four quarters of a second at 44.1 kHz: enough to ride over a slow frame or two.
constexpr int kQueueBuffers = 4;
constexpr int64_t kBufferFrames = 11025;

std::vector<AudioPlayer*> s_players;

struct FinishedPlayer
{
    AudioPlayer* player;
    bool successfully;
};
std::vector<FinishedPlayer> s_finished;

engine::Scheduler* s_scheduler = nullptr;
char s_schedulerKey;

// Makes the player's context current on this thread only, so the effects' context (and any
// loader thread using it) is left as it was.
class ContextScope
{
public:
    explicit ContextScope(ALCcontext* context)
        : _previous(alcGetThreadContext())
    {
        alcSetThreadContext(context);
        alGetError();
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
    s_players.push_back(player);
    AudioSession::sharedInstance()->addInterruptible(player);
    return player;
}

AudioPlayer::~AudioPlayer()
{
    s_players.erase(std::remove(s_players.begin(), s_players.end(), this), s_players.end());
    AudioSession::sharedInstance()->removeInterruptible(this);
    if (_context) {
        {
            ContextScope scope(_context);
            alSourceStop(_source);
            alSourcei(_source, AL_BUFFER, 0);
            alDeleteSources(1, &_source);
            alDeleteBuffers(static_cast<ALsizei>(_allBuffers.size()), _allBuffers.data());
        }
        alcDestroyContext(_context);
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
    alGenSources(1, &_source);
    _allBuffers.resize(kQueueBuffers);
    alGenBuffers(kQueueBuffers, _allBuffers.data());
    if (alGetError() != AL_NO_ERROR) {
        // Keep the context: the destructor deletes whatever was made.
        _allBuffers.clear();
        return false;
    }
    _freeBuffers = _allBuffers;
    // Music is heard as it is: centred, never attenuated by distance.
    alSourcei(_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(_source, AL_ROLLOFF_FACTOR, 0.0f);
    alSourcef(_source, AL_GAIN, _volume);
    return true;
}

bool AudioPlayer::prepareToPlay()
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
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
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
        alBufferData(buffer, channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, _scratch.data(),
                     static_cast<ALsizei>(got * channels * static_cast<int64_t>(sizeof(int16_t))), _file.sampleRate());
        alSourceQueueBuffers(_source, 1, &buffer);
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
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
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
        alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the first buffer still queued, processed or not.
    int64_t remaining = offset;
    for (const QueuedBuffer& q : _queued) {
        if (remaining < q.frames)
            return q.startFrame + remaining;
        remaining -= q.frames;
    }
    return _queued.back().startFrame + _queued.back().frames;
}

bool AudioPlayer::play()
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
        if (!prepareToPlay())
            return false;
    }
    alGetError();
    alSourcePlay(_source);
    if (alGetError() != AL_NO_ERROR)
        return false;
    _playing = true;
    return true;
}

void AudioPlayer::pause()
{
    if (!_context)
        return;
    ContextScope scope(_context);
    if (_playing)
        _position = currentFrame();
    _playing = false;
    if (sourceState() == AL_PLAYING)
        alSourcePause(_source);
}

void AudioPlayer::stop()
{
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
    if (!_context)
        return static_cast<double>(_position) / _file.sampleRate();
    ContextScope scope(_context);
    return static_cast<double>(currentFrame()) / _file.sampleRate();
}

void AudioPlayer::setCurrentTime(double seconds)
{
    int64_t frame = std::isnan(seconds) ? 0 : std::llround(seconds * _file.sampleRate());
    frame = std::clamp<int64_t>(frame, 0, std::max<int64_t>(0, _file.declaredFrames()));
    bool wasPlaying = _playing;
    if (_context) {
        ContextScope scope(_context);
        flushQueue();
    }
    _position = frame;
    _playing = false;
    if (wasPlaying)
        play();
}

double AudioPlayer::duration() const
{
    return static_cast<double>(std::max<int64_t>(0, _file.declaredFrames())) / _file.sampleRate();
}

void AudioPlayer::setVolume(float volume)
{
    _volume = std::isnan(volume) ? 1.0f : std::clamp(volume, 0.0f, 1.0f);
    if (_context) {
        ContextScope scope(_context);
        alSourcef(_source, AL_GAIN, _volume);
    }
}

void AudioPlayer::stream()
{
    if (!_playing || !_context)
        return;
    ContextScope scope(_context);
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !_queued.empty()) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_source, 1, &buffer);
        _freeBuffers.push_back(_queued.front().buffer);
        _queued.pop_front();
    }
    fillQueue();
    if (sourceState() == AL_PLAYING)
        return;
    if (!_queued.empty()) {
        alSourcePlay(_source); // ran dry between two updates: carry on
        return;
    }
    // The last loop has been heard.
    bool successfully = !_decodeFailed;
    _playing = false;
    _position = 0;
    _loopsDone = 0;
    _decodeDone = false;
    _decodeFailed = false;
    retain();
    s_finished.push_back({this, successfully});
}

void AudioPlayer::update()
{
    std::vector<AudioPlayer*> players = s_players;
    for (AudioPlayer* p : players)
        p->stream();
    std::vector<FinishedPlayer> finished;
    finished.swap(s_finished);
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
    if (!_playing)
        return false;
    pause();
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
