#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/AudioInterruptTarget.h"
#include "engine/audio/OpenAL.h"
#include "engine/audio/OperationQueue.h"
#include "engine/base/Value.h"

namespace audio {

// Result codes that travel in place of a source name.
constexpr ALuint kAudioSoundMuted = 0xFEEDBAB; // disabled, not functioning, or nothing loaded
constexpr ALuint kAudioNoSource = 0xFEEDFAC;   // no free source, or the start failed

extern const char* const kAudioN_BadAlContext;
extern const char* const kAudioN_AsynchLoadComplete;

constexpr int kAudioSourceMax = 32;
constexpr int kAudioBufferTableInitialSize = 64;
constexpr int kAudioBufferTableGrowth = 16;

enum AudioBufferState
{
    kAudioBufferStateEmpty = 0,
    kAudioBufferStateLoaded = 1,
    kAudioBufferStateFailed = 2,
};

struct BufferLoadRequest
{
    std::string filePath;
    int soundId = 0;
};

class SoundSource;

// Plays short sounds through OpenAL: a table of decoded buffers addressed by sound id, a pool
// of up to 32 sources split into groups and recycled round robin, and the master gain.
// Playing and group state belong to the main thread; storing buffers runs under one lock so a
// loader thread can fill the table at the same time.
class SoundEngine : public AudioInterruptTarget
{
public:
    // The mixing rate for the next engine created (44100 Hz unless set).
    static void setMixerSampleRate(float sampleRate);

    SoundEngine();
    ~SoundEngine() override;

    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size, ALsizei freq);
    bool unloadBuffer(int soundId);
    void loadBuffersAsynchronously(const std::vector<BufferLoadRequest>& loadRequests);

    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    ALsizei bufferSizeInBytes(int soundId);
    ALsizei bufferFrequencyInHertz(int soundId);

    // The source's AL name (the effect id), kAudioSoundMuted or kAudioNoSource.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // These act only on the engine's own sources; other names are ignored.
    void stopSound(ALuint sourceId);
    void pauseSound(ALuint sourceId);
    void resumeSound(ALuint sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();
    void stopSourceGroup(int sourceGroupId);

    // A source of the group held by the returned object (autoreleased) until it is released;
    // null when not functioning, the sound is not loaded or no source is free.
    SoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    // Replaces the groups: group k takes the next counts[k] sources. Counts are clamped to
    // the sources left, so a group may get none (it then never plays).
    void defineSourceGroups(const int* sourceGroupDefinitions, int total);
    // The same from a list of numbers; anything that is not a number counts 0.
    void defineSourceGroups(const engine::ValueVector& sourceGroupDefinitions);

    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // Stores the group's silenced flag: true silences the group and stops its sources.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId);

    float masterGain();
    void setMasterGain(float gain);
    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

    ALenum lastErrorCode() const { return _lastErrorCode.load(); }
    bool functioning() const { return _functioning; }
    bool getGainWorks() const { return _getGainWorks; }
    int sourceTotal() const { return _sourceTotal; }
    unsigned int sourceGroupTotal() const { return static_cast<unsigned int>(_sourceGroups.size()); }
    ALCcontext* openALContext() const { return _context; }
    int bufferTotal();
    float asynchLoadProgress() const { return _asynchLoadProgress.load(); }
    void setAsynchLoadProgress(float progress) { _asynchLoadProgress.store(progress); }

    // Waits for asynchronous loads started so far.
    void waitForAsynchronousLoads();

private:
    friend class SoundSource;
    friend class AsynchBufferLoader;

    // OpenAL's error flag belongs to the context, which the loader thread shares: every
    // OpenAL call on it (a call and its error check above all), and every attach with its
    // record, holds this lock.
    std::unique_lock<std::recursive_mutex> lockOpenAL() { return std::unique_lock<std::recursive_mutex>(_mutexBufferLoad); }
    // Decodes and loads a path resolved beforehand; never touches the file lookup, so the
    // loader thread may call it.
    bool loadBufferFromResolvedPath(int soundId, const std::string& path);

    struct BufferInfo
    {
        ALuint bufferId = 0;
        int bufferState = kAudioBufferStateEmpty;
        ALenum format = 0;
        ALsizei sizeInBytes = 0;
        ALsizei frequencyInHertz = 0;
    };

    struct SourceInfo
    {
        bool usable = false;
        ALuint sourceId = 0;
        ALuint attachedBufferId = 0;
    };

    struct SourceGroup
    {
        int startIndex = 0;
        int currentIndex = 0;
        int totalSources = 0;
        bool enabled = false; // the silenced flag
        bool nonInterruptible = false;
        std::vector<int> sourceStatuses; // source index * 2, plus 1 while locked
    };

    bool initOpenAL();
    void createBuffers(int startIndex, int endIndex);
    void createSources();
    void testGetGain();
    void setUpSourceGroups(const std::vector<int>& counts);
    // A source index of the group, or kAudioNoSource.
    int getSourceIndexForSourceGroup(int sourceGroupId);
    bool isSourcePlaying(ALuint sourceId) const;
    int sourceIndexForName(ALuint sourceId) const;
    void lockSource(int sourceIndex, bool lock);
    // Stops a playing or paused source so another buffer can be attached.
    void stopIfActive(ALuint sourceId);
    // Stops the source as needed and attaches the sound's buffer (OpenAL's error is left for
    // the caller); answers the buffer.
    ALuint attachSound(int sourceIndex, int soundId);
    void recordAttached(int sourceIndex, ALuint bufferId);
    bool validSourceGroup(int sourceGroupId) const;

    std::vector<BufferInfo> _buffers;
    SourceInfo _sources[kAudioSourceMax];
    std::vector<SourceGroup> _sourceGroups;
    ALCdevice* _device = nullptr;
    ALCcontext* _context = nullptr;
    float _preMuteGain = 1.0f;
    std::recursive_mutex _mutexBufferLoad;
    std::mutex _asynchLock;
    bool _mute = false;
    bool _enabled = false;
    std::atomic<ALenum> _lastErrorCode{AL_NO_ERROR}; // set by the loader thread too
    bool _functioning = false;
    std::atomic<float> _asynchLoadProgress{0.0f};
    bool _getGainWorks = false;
    int _sourceTotal = 0;
    OperationQueue _loadQueue;
};

} // namespace audio
