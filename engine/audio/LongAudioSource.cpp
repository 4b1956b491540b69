/*
 * Runs one AudioPlayer as a music channel. load opens a player, or pauses and rewinds the one
 * already loaded, then applies the stored volume, mute and loop count. The channel's own paused
 * and stopped flags sit alongside the player's calls, so resume does nothing after stop and play
 * does nothing while disabled. Finish events pass on to the channel's delegate. After an
 * interruption, background music restarts only when the manager is initialised and expects it.
 */
#include "engine/audio/LongAudioSource.h"

#include "engine/audio/AudioManager.h"
#include "engine/audio/AudioUtilities.h"
#include "engine/base/Log.h"

namespace audio {

LongAudioSource::~LongAudioSource()
{
    // The delegate is cleared first, so a player still held elsewhere cannot call back into this
    // channel.
    if (_audioSourcePlayer) {
        _audioSourcePlayer->setDelegate(nullptr);
        _audioSourcePlayer->release();
    }
}

void LongAudioSource::load(const std::string& file)
{
    // Loading the file already loaded does not reopen it; rewind calls play, so the music restarts
    // from zero.
    if (_state == 1 && file == _audioSourceFilePath) {
        pause();
        rewind();
    } else {
        if (_audioSourcePlayer) {
            _audioSourcePlayer->setDelegate(nullptr);
            _audioSourcePlayer->release();
            _audioSourcePlayer = nullptr;
        }
        _audioSourceFilePath = file;
        std::string path = AudioUtilities::fullPathFromRelativePath(file);
        std::string error;
        _audioSourcePlayer = AudioPlayer::open(path, &error);
        // When opening fails the channel still counts as loaded, and later calls skip the absent
        // player.
        if (_audioSourcePlayer) {
            _audioSourcePlayer->prepareToPlay();
            _audioSourcePlayer->setDelegate(this);
            if (_delegate)
                _delegate->cdAudioSourceFileDidChange(this);
        } else {
            engine::log("audio: cannot open music file %s: %s", path.c_str(), error.c_str());
        }
    }
    if (_audioSourcePlayer) {
        // A muted channel stays silent whatever it loads.
        _audioSourcePlayer->setVolume(_mute ? 0.0f : _volume);
        _audioSourcePlayer->setNumberOfLoops(_numberOfLoops);
    }
    _state = 1;
}

void LongAudioSource::play()
{
    if (!_enabled)
        return;
    _systemPaused = false;
    _paused = false;
    _stopped = false;
    if (_audioSourcePlayer)
        _audioSourcePlayer->play();
}

void LongAudioSource::stop()
{
    _paused = false;
    _stopped = true;
    if (_audioSourcePlayer)
        _audioSourcePlayer->stop();
}

void LongAudioSource::pause()
{
    _paused = true;
    if (_audioSourcePlayer)
        _audioSourcePlayer->pause();
}

void LongAudioSource::rewind()
{
    _paused = false;
    if (_audioSourcePlayer) {
        _audioSourcePlayer->setCurrentTime(0.0);
        _audioSourcePlayer->play();
    }
    _stopped = false;
}

void LongAudioSource::resume()
{
    // After stop, only play or rewind starts the channel again.
    if (_stopped)
        return;
    _paused = false;
    if (_audioSourcePlayer)
        _audioSourcePlayer->play();
}

bool LongAudioSource::isPlaying() const
{
    return _state == 1 && _audioSourcePlayer && _audioSourcePlayer->isPlaying();
}

void LongAudioSource::setVolume(float volume)
{
    _volume = volume;
    // The volume is stored even while muted or unloaded, and load or unmuting applies it later.
    if (_state == 1 && !_mute && _audioSourcePlayer)
        _audioSourcePlayer->setVolume(volume);
}

void LongAudioSource::setMute(bool mute)
{
    if (mute == _mute)
        return;
    _mute = mute;
    if (_audioSourcePlayer)
        _audioSourcePlayer->setVolume(mute ? 0.0f : _volume);
}

void LongAudioSource::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    if (!enabled) {
        // Once paused, the player is no longer playing, so setCurrentTime moves it to zero without
        // restarting it.
        pause();
        if (_audioSourcePlayer)
            _audioSourcePlayer->setCurrentTime(0.0);
    }
}

void LongAudioSource::setNumberOfLoops(int loops)
{
    if (_audioSourcePlayer)
        _audioSourcePlayer->setNumberOfLoops(loops);
    _numberOfLoops = loops;
}

void LongAudioSource::audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully)
{
    if (_delegate)
        _delegate->cdAudioSourceDidFinishPlaying(this);
}

void LongAudioSource::audioPlayerBeginInterruption(AudioPlayer* player) {}

void LongAudioSource::audioPlayerEndInterruption(AudioPlayer* player)
{
    if (_backgroundMusic && AudioManager::sharedManagerState() == kAudioManagerStateInitialised &&
        !AudioManager::sharedManager()->willPlayBackgroundMusic())
        return;
    if (_audioSourcePlayer)
        _audioSourcePlayer->play();
}

} // namespace audio
