/*
 * Manages one process-wide AudioManager behind a class lock, created on demand or on a background
 * queue and destroyed by end. The instance picks the session category from its mode, owns the
 * sound engine and the long-audio channels (channel 0 doubles as background music), and fans mute
 * and enable out to them. Lifecycle notices and session interruptions stop, restart or reattach
 * audio, with _resigned and _interrupted making each transition run once.
 */
#include "engine/audio/AudioManager.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/audio/OperationQueue.h"
#include "engine/audio/PlatformNotificationCenter.h"

namespace audio {

const char* const kAudioN_AudioManagerInitialised = "kAudioN_AudioManagerInitialised";

namespace {

// Recursive because initAsynchronously calls configure while already holding it.
std::recursive_mutex s_classLock;
AudioManager* s_sharedManager = nullptr;
int s_sharedManagerState = kAudioManagerStateUninitialised;
int s_configuredMode = kAudioManagerModeAuto;
// Never cleared, so a manager created again after end keeps the last configured mode.
bool s_configured = false;

OperationQueue& initialiserQueue()
{
    static OperationQueue queue;
    return queue;
}

// With these values a failed reactivation blocks the resuming thread for up to ten more tries,
// five seconds in all.
constexpr int kActivationRetries = 10;
constexpr auto kActivationRetryDelay = std::chrono::milliseconds(500);

} // namespace

AudioManager* AudioManager::sharedManager()
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    if (!s_sharedManager) {
        int mode = s_configured ? s_configuredMode : kAudioManagerModeAuto;
        s_sharedManager = new AudioManager(mode);
        // A second caller, including the queued creation, finds the instance and returns it
        // unchanged.
        s_sharedManagerState = kAudioManagerStateInitialised;
        PlatformNotificationCenter::defaultCenter().postNotification(kAudioN_AudioManagerInitialised);
    }
    return s_sharedManager;
}

int AudioManager::sharedManagerState()
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    return s_sharedManagerState;
}

void AudioManager::initAsynchronously(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    // Any state but uninitialised means creation is already queued or done, so a second call, and
    // its mode, is ignored.
    if (s_sharedManagerState != kAudioManagerStateUninitialised)
        return;
    s_sharedManagerState = kAudioManagerStateInitialising;
    configure(mode);
    initialiserQueue().addOperation([] { AudioManager::sharedManager(); });
}

void AudioManager::configure(int mode)
{
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    s_configuredMode = mode;
    s_configured = true;
}

void AudioManager::end()
{
    // Waits before taking the lock: the queued creation takes the same lock, so waiting under it
    // would deadlock, and not waiting could let creation happen after the delete.
    initialiserQueue().waitUntilAllOperationsAreFinished();
    std::lock_guard<std::recursive_mutex> lock(s_classLock);
    delete s_sharedManager;
    s_sharedManager = nullptr;
    s_sharedManagerState = kAudioManagerStateUninitialised;
}

AudioManager::AudioManager(int mode)
{
    // sharedManager stores the pointer only after construction returns, so this trips only when an
    // instance is already recorded.
    if (s_sharedManager)
        throw std::logic_error("Attempted to allocate a second instance of a singleton.");
    AudioSession::sharedInstance()->setDelegate(this);
    _mode = mode;
    // Runs before the sound engine and channels exist, so setMode must touch only the session.
    setMode(mode);
    _soundEngine = new SoundEngine();
    for (int i = 0; i < kAudioManagerChannelCount; ++i)
        _audioSourceChannels.push_back(new LongAudioSource());
    // Channel 0 gets the background-music flag and this manager as delegate, so its finishing
    // reaches cdAudioSourceDidFinishPlaying.
    _backgroundMusic = _audioSourceChannels[kAudioManagerChannelBackgroundMusic];
    _backgroundMusic->setBackgroundMusic(true);
    _backgroundMusic->setDelegate(this);
    // The token is kept so the destructor can unregister the handler before this object goes.
    _badContextObserver = PlatformNotificationCenter::defaultCenter().addObserver(
        kAudioN_BadAlContext, [this] { badAlContextHandler(); });
}

AudioManager::~AudioManager()
{
    // Music is stopped while the channel still exists; the channels are released only at the end.
    stopBackgroundMusic();
    _soundEngine->release();
    _soundEngine = nullptr;
    PlatformNotificationCenter& center = PlatformNotificationCenter::defaultCenter();
    center.removeObserver(_badContextObserver);
    for (int token : _appEventObservers)
        center.removeObserver(token);
    audioSessionSetActive(false);
    // Another object may have become the session delegate since; only this one's registration is
    // cleared.
    if (AudioSession::sharedInstance()->delegate() == this)
        AudioSession::sharedInstance()->setDelegate(nullptr);
    for (LongAudioSource* channel : _audioSourceChannels) {
        channel->setDelegate(nullptr);
        channel->release();
    }
    _audioSourceChannels.clear();
    _backgroundMusic = nullptr;
}

void AudioManager::setMode(int mode)
{
    _mode = mode;
    const char* category;
    switch (mode) {
    case kAudioManagerModeAmbient:
        category = AudioSession::kCategoryAmbient;
        _willPlayBackgroundMusic = false;
        break;
    case kAudioManagerModeSoloAmbient:
        category = AudioSession::kCategorySoloAmbient;
        _willPlayBackgroundMusic = true;
        break;
    case kAudioManagerModePlayback:
        category = AudioSession::kCategoryPlayback;
        _willPlayBackgroundMusic = true;
        break;
    case kAudioManagerModePlayAndRecord:
        category = AudioSession::kCategoryPlayAndRecord;
        _willPlayBackgroundMusic = true;
        break;
    default:
        // Music only when it would not cut into audio the user is already listening to.
        if (isOtherAudioPlaying()) {
            category = AudioSession::kCategoryAmbient;
            _willPlayBackgroundMusic = false;
        } else {
            category = AudioSession::kCategorySoloAmbient;
            _willPlayBackgroundMusic = true;
        }
        break;
    }
    audioSessionSetCategory(category);
}

bool AudioManager::isOtherAudioPlaying()
{
    return AudioSession::sharedInstance()->isOtherAudioPlaying();
}

bool AudioManager::isDeviceMuted()
{
    // No audio route at all counts as muted.
    return AudioSession::sharedInstance()->audioRoute().empty();
}

bool AudioManager::audioSessionSetCategory(const std::string& category)
{
    // The cached category changes only when the session accepts it, so audioSessionCategory
    // reports the last successful one.
    if (!AudioSession::sharedInstance()->setCategory(category))
        return false;
    _audioSessionCategory = category;
    return true;
}

bool AudioManager::audioSessionSetActive(bool active)
{
    if (!AudioSession::sharedInstance()->setActive(active))
        return false;
    _audioSessionActive = active;
    return true;
}

LongAudioSource* AudioManager::audioSourceForChannel(int channel)
{
    // Out-of-range channels give null, and audioSourceLoad then loads nothing and returns null.
    if (channel < 0 || channel >= static_cast<int>(_audioSourceChannels.size()))
        return nullptr;
    return _audioSourceChannels[channel];
}

LongAudioSource* AudioManager::audioSourceLoad(const std::string& file, int channel)
{
    LongAudioSource* source = audioSourceForChannel(channel);
    if (source)
        source->load(file);
    return source;
}

void AudioManager::setMute(bool mute)
{
    // Unchanged values return early, so children set individually are not overwritten by a repeat
    // call.
    if (mute == _mute)
        return;
    _mute = mute;
    _soundEngine->setMute(mute);
    for (LongAudioSource* channel : _audioSourceChannels)
        channel->setMute(mute);
}

void AudioManager::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    _soundEngine->setEnabled(enabled);
    for (LongAudioSource* channel : _audioSourceChannels)
        channel->setEnabled(enabled);
}

void AudioManager::preloadBackgroundMusic(const std::string& filePath)
{
    _backgroundMusic->load(filePath);
}

void AudioManager::playBackgroundMusic(const std::string& filePath, bool loop)
{
    _backgroundMusic->load(filePath);
    // The file is loaded and the loop count set even when playback is withheld, so a later play
    // finds it ready.
    _backgroundMusic->setNumberOfLoops(loop ? -1 : 0);
    if (_willPlayBackgroundMusic && !_mute)
        _backgroundMusic->play();
}

void AudioManager::stopBackgroundMusic()
{
    _backgroundMusic->stop();
}

void AudioManager::pauseBackgroundMusic()
{
    _backgroundMusic->pause();
}

void AudioManager::resumeBackgroundMusic()
{
    // Only a paused channel resumes, and only while music is allowed and not muted.
    if (_willPlayBackgroundMusic && !_mute && _backgroundMusic->paused())
        _backgroundMusic->resume();
}

void AudioManager::rewindBackgroundMusic()
{
    _backgroundMusic->rewind();
}

bool AudioManager::isBackgroundMusicPlaying()
{
    return _backgroundMusic->isPlaying();
}

void AudioManager::setBackgroundMusicCompletionListener(engine::Ref* listener, MusicCompletionSelector selector)
{
    _backgroundMusicCompletionListener = listener;
    _backgroundMusicCompletionSelector = selector;
}

void AudioManager::cdAudioSourceDidFinishPlaying(LongAudioSource* audioSource)
{
    // Both parts must be set; the listener is stored as a raw pointer without retaining it.
    if (_backgroundMusicCompletionSelector && _backgroundMusicCompletionListener)
        (_backgroundMusicCompletionListener->*_backgroundMusicCompletionSelector)();
}

void AudioManager::setResignBehavior(int resignBehavior, bool autoHandle)
{
    // Observers are registered once; later calls only change the behavior.
    if (autoHandle && !_isObservingAppEvents) {
        PlatformNotificationCenter& center = PlatformNotificationCenter::defaultCenter();
        _appEventObservers.push_back(
            center.addObserver(kApplicationWillResignActiveNotification, [this] { applicationWillResignActive(); }));
        _appEventObservers.push_back(
            center.addObserver(kApplicationDidBecomeActiveNotification, [this] { applicationDidBecomeActive(); }));
        _appEventObservers.push_back(
            center.addObserver(kApplicationWillTerminateNotification, [this] { applicationWillTerminate(); }));
        _isObservingAppEvents = true;
    }
    _resignBehavior = resignBehavior;
}

void AudioManager::applicationWillResignActive()
{
    _resigned = true;
    // Ambient is set on every resign, whatever the behavior; applicationDidBecomeActive restores
    // the mode's category.
    audioSessionSetCategory(AudioSession::kCategoryAmbient);
    switch (_resignBehavior) {
    case kAudioManagerResignStop:
        for (LongAudioSource* channel : _audioSourceChannels)
            channel->stop();
        break;
    case kAudioManagerResignStopAndResume:
        for (LongAudioSource* channel : _audioSourceChannels) {
            // Clearing the flag on idle channels keeps a stale mark from an earlier resign from
            // restarting them.
            channel->setSystemPaused(channel->isPlaying());
            channel->stop();
        }
        break;
    default:
        break;
    }
}

void AudioManager::applicationDidBecomeActive()
{
    // Ignores activation without a matching resign, such as the first one at launch.
    if (!_resigned)
        return;
    _resigned = false;
    // Reapplies the category and, in auto mode, rechecks other audio, which can turn
    // _willPlayBackgroundMusic off and skip the restart below.
    setMode(_mode);
    if (_resignBehavior == kAudioManagerResignStopAndResume && _willPlayBackgroundMusic) {
        for (LongAudioSource* channel : _audioSourceChannels) {
            if (channel->systemPaused()) {
                // The channel was stopped on the way out, and resume refuses a stopped
                // channel: play it, which carries on from where the player stopped.
                channel->play();
                channel->setSystemPaused(false);
            }
        }
    }
}

void AudioManager::applicationWillTerminate()
{
    stopBackgroundMusic();
}

void AudioManager::beginInterruption()
{
    audioSessionInterrupted();
}

void AudioManager::endInterruption()
{
    audioSessionResumed();
}

void AudioManager::audioSessionInterrupted()
{
    // Repeated interruption notices do nothing until a resume clears the flag.
    if (_interrupted)
        return;
    _interrupted = true;
    audioSessionSetActive(false);
    // Detaches the current OpenAL context while the session is inactive.
    if (alcGetCurrentContext())
        alcMakeContextCurrent(nullptr);
}

void AudioManager::audioSessionResumed()
{
    if (!_interrupted)
        return;
    _interrupted = false;
    bool active = audioSessionSetActive(true);
    for (int attempt = 0; !active && attempt < kActivationRetries; ++attempt) {
        std::this_thread::sleep_for(kActivationRetryDelay);
        active = audioSessionSetActive(true);
    }
    // The context is reattached even when activation kept failing, and only if the engine has one.
    if (!alcGetCurrentContext() && _soundEngine->openALContext())
        alcMakeContextCurrent(_soundEngine->openALContext());
}

void AudioManager::badAlContextHandler()
{
    // Resumes only when still interrupted and no context is current.
    if (_interrupted && !alcGetCurrentContext())
        audioSessionResumed();
}

} // namespace audio
