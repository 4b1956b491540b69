#pragma once

#include <string>
#include <vector>

namespace audio {

// Told when another application takes the audio away and when it gives it back.
class AudioSessionDelegate
{
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() {}
    virtual void endInterruption() {}
};

// Something the system pauses during an interruption (the music players).
class AudioSessionInterruptible
{
public:
    virtual ~AudioSessionInterruptible() = default;
    // Answers whether it was playing and is now paused by the system.
    virtual bool sessionInterruptionBegan() = 0;
    virtual void sessionInterruptionEnded() = 0;
};

// The process's audio session: a category, an active flag, whether other audio is playing and
// the output route. The desktop has no such service, so this one keeps the state, answers
// requests, and lets the platform layer (and tests) inject interruptions, other audio and
// refused requests.
class AudioSession
{
public:
    static const char* const kCategoryAmbient;
    static const char* const kCategorySoloAmbient;
    static const char* const kCategoryPlayback;
    static const char* const kCategoryPlayAndRecord;

    static AudioSession* sharedInstance();

    // False, leaving the category as it was, when requests are being refused.
    bool setCategory(const std::string& category);
    const std::string& category() const { return _category; }

    // False, leaving the flag as it was, while activation failures remain to be served.
    bool setActive(bool active);
    bool isActive() const { return _active; }

    bool isOtherAudioPlaying() const { return _otherAudioPlaying; }
    // The output route's name; empty when the device is muted.
    const std::string& audioRoute() const { return _audioRoute; }

    void setDelegate(AudioSessionDelegate* delegate) { _delegate = delegate; }
    AudioSessionDelegate* delegate() const { return _delegate; }

    // Interruptions: players that are playing pause and hear of it, then the delegate; at the
    // end the delegate first (it restores the session), then the paused players.
    void beginInterruption();
    void endInterruption();
    bool isInterrupted() const { return _interrupted; }

    // Injected platform conditions.
    void setOtherAudioPlaying(bool playing) { _otherAudioPlaying = playing; }
    void setAudioRoute(const std::string& route) { _audioRoute = route; }
    void setRefusesCategory(bool refuses) { _refusesCategory = refuses; }
    // The next `count` activation requests fail.
    void setActivationFailures(int count) { _activationFailures = count; }
    int activationRequests() const { return _activationRequests; }

    void addInterruptible(AudioSessionInterruptible* player);
    void removeInterruptible(AudioSessionInterruptible* player);

private:
    AudioSession() = default;

    std::string _category = kCategorySoloAmbient;
    bool _active = false;
    bool _otherAudioPlaying = false;
    std::string _audioRoute = "Speaker";
    bool _interrupted = false;
    bool _refusesCategory = false;
    int _activationFailures = 0;
    int _activationRequests = 0;
    AudioSessionDelegate* _delegate = nullptr;
    std::vector<AudioSessionInterruptible*> _interruptibles;
    std::vector<AudioSessionInterruptible*> _interruptedPlayers;
};

} // namespace audio
