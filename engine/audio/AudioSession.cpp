/*
 * Keeps the process's audio session in one function-local static and passes interruptions to
 * registered players and the delegate. beginInterruption pauses each registered player that was
 * playing and remembers it, then tells the delegate. endInterruption tells the delegate first,
 * then calls back only the remembered players still registered. A second begin or end without the
 * opposite call does nothing.
 */
#include "engine/audio/AudioSession.h"

#include <algorithm>

namespace audio {

const char* const AudioSession::kCategoryAmbient = "AVAudioSessionCategoryAmbient";
const char* const AudioSession::kCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
const char* const AudioSession::kCategoryPlayback = "AVAudioSessionCategoryPlayback";
const char* const AudioSession::kCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

AudioSession* AudioSession::sharedInstance()
{
    static AudioSession session;
    return &session;
}

bool AudioSession::setCategory(const std::string& category)
{
    if (_refusesCategory)
        return false;
    _category = category;
    return true;
}

bool AudioSession::setActive(bool active)
{
    // Every call counts as a request, whether it fails or not, and deactivations count too.
    ++_activationRequests;
    // Only activations can be refused; each refusal uses up one injected failure and leaves
    // _active as it was.
    if (active && _activationFailures > 0) {
        --_activationFailures;
        return false;
    }
    _active = active;
    return true;
}

void AudioSession::beginInterruption()
{
    if (_interrupted)
        return;
    _interrupted = true;
    _interruptedPlayers.clear();
    // A copy is walked, so a callback that adds or removes an interruptible does not disturb the
    // loop.
    std::vector<AudioSessionInterruptible*> players = _interruptibles;
    for (AudioSessionInterruptible* p : players) {
        if (p->sessionInterruptionBegan())
            _interruptedPlayers.push_back(p);
    }
    if (_delegate)
        _delegate->beginInterruption();
}

void AudioSession::endInterruption()
{
    if (!_interrupted)
        return;
    _interrupted = false;
    if (_delegate)
        _delegate->endInterruption();
    std::vector<AudioSessionInterruptible*> players;
    // Swapped out before the callbacks, so a removal made by one of them edits the now-empty
    // member list, not the one being walked.
    players.swap(_interruptedPlayers);
    for (AudioSessionInterruptible* p : players) {
        // A player released during the interruption has left the list.
        if (std::find(_interruptibles.begin(), _interruptibles.end(), p) != _interruptibles.end())
            p->sessionInterruptionEnded();
    }
}

void AudioSession::addInterruptible(AudioSessionInterruptible* player)
{
    // Adding the same player twice registers it once.
    if (std::find(_interruptibles.begin(), _interruptibles.end(), player) == _interruptibles.end())
        _interruptibles.push_back(player);
}

void AudioSession::removeInterruptible(AudioSessionInterruptible* player)
{
    _interruptibles.erase(std::remove(_interruptibles.begin(), _interruptibles.end(), player), _interruptibles.end());
    _interruptedPlayers.erase(std::remove(_interruptedPlayers.begin(), _interruptedPlayers.end(), player),
                               _interruptedPlayers.end());
}

} // namespace audio
