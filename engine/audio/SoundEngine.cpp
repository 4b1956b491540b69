/*
 * Keeps a fixed pool of OpenAL sources and a growable table of buffers indexed by sound id, on a
 * device and context opened at construction. Sources are split into groups. A play picks a free
 * source from a group in round-robin order, attaches the sound's buffer, records that attachment
 * and starts the source. Buffer loading, unloading and attachment records are guarded by a
 * recursive mutex, because loads may run on the thread loadBuffersAsynchronously starts, while the
 * play, stop and gain calls also hold lockOpenAL. If OpenAL cannot be opened, the engine is marked
 * not functioning and most calls return early.
 */
#include "engine/audio/SoundEngine.h"

#include <memory>

#include "engine/audio/ALCalls.h"
#include "engine/audio/AsynchBufferLoader.h"
#include "engine/audio/AudioFileLoaders.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioUtilities.h"
#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/SoundSource.h"
#include "engine/base/Log.h"

namespace audio {

// Names posted through PlatformNotificationCenter. playSound posts the bad-context one when a
// start fails with no context current.
const char* const kAudioN_BadAlContext = "kAudioN_BadAlContext";
const char* const kAudioN_AsynchLoadComplete = "kAudioN_AsynchLoadComplete";

namespace {

// Read once by initOpenAL, so a new rate applies only to an engine constructed afterwards.
float s_mixerSampleRate = 44100.0f;
bool s_mixerSampleRateSet = false;

} // namespace

void SoundEngine::setMixerSampleRate(float sampleRate)
{
    s_mixerSampleRate = sampleRate;
    s_mixerSampleRateSet = true;
}

SoundEngine::SoundEngine()
{
    _asynchLoadProgress = 0.0f;
    // The initial table size decides how many buffers initOpenAL generates up front.
    _buffers.resize(kAudioBufferTableInitialSize);
    if (initOpenAL()) {
        // One group holding every usable source, so group 0 can play before any defineSourceGroups
        // call.
        setUpSourceGroups({_sourceTotal});
        _functioning = true;
        _preMuteGain = 1.0f;
        // Starts at 1.0 and takes the listener's current gain as the unmuted gain.
        al::GetListenerf(AL_GAIN, &_preMuteGain);
        _mute = false;
        _enabled = true;
        // Probes whether a source's gain reads back as written.
        testGetGain();
    } else {
        _functioning = false;
    }
}

SoundEngine::~SoundEngine()
{
    // Joined first, so the loader thread cannot touch buffers while they are deleted.
    _loadQueue.waitUntilAllOperationsAreFinished();
    if (_context) {
        // Clean up in our own context even when an interruption left none current.
        ALCcontext* previous = alcGetCurrentContext();
        alcMakeContextCurrent(_context);
        // All sources are stopped before any are detached or deleted, because OpenAL will not
        // delete a buffer still attached to a source.
        for (int i = 0; i < _sourceTotal; ++i)
            al::SourceStop(_sources[i].sourceId);
        _sourceGroups.clear();
        for (int i = 0; i < _sourceTotal; ++i) {
            al::Sourcei(_sources[i].sourceId, AL_BUFFER, 0);
            al::DeleteSources(1, &_sources[i].sourceId);
        }
        for (BufferInfo& b : _buffers) {
            if (b.bufferId)
                al::DeleteBuffers(1, &b.bufferId);
        }
        // If ours was current, no context is left current, rather than one that is about to be
        // destroyed.
        alcMakeContextCurrent(previous == _context ? nullptr : previous);
        AudioOutput::destroyContext(_context);
        _context = nullptr;
    }
    if (_device)
        AudioOutput::releaseDevice(_device);
}

bool SoundEngine::initOpenAL()
{
    // Without an earlier setMixerSampleRate, the rate is 44100.
    if (!s_mixerSampleRateSet) {
        s_mixerSampleRate = 44100.0f;
        s_mixerSampleRateSet = true;
    }
    _device = AudioOutput::acquireDevice();
    if (!_device)
        return false;
    // The mixer rate goes to the context: that is how OpenAL Soft takes an output rate.
    _context = AudioOutput::createContext(_device, static_cast<int>(s_mixerSampleRate));
    if (!_context) {
        engine::log("audio: no OpenAL context could be made; the game runs silent");
        // The device is released, so a failed engine holds nothing, and the destructor finds both
        // pointers null.
        AudioOutput::releaseDevice(_device);
        _device = nullptr;
        return false;
    }
    alcMakeContextCurrent(_context);
    // One buffer per initial slot. A slot whose generation fails gets id 0 and the failed state.
    createBuffers(0, static_cast<int>(_buffers.size()) - 1);
    createSources();
    // Failures that matter were stored in _lastErrorCode. Any pending error is cleared, so the
    // next check starts clean.
    al::DiscardError();
    return true;
}

void SoundEngine::createBuffers(int startIndex, int endIndex)
{
    // Both ends are inclusive: createBuffers(total, total + increment - 1) fills exactly the new
    // slots.
    for (int i = startIndex; i <= endIndex; ++i) {
        al::ErrorCheck check;
        al::GenBuffers(1, &_buffers[i].bufferId);
        ALenum error = check.error();
        if (error == AL_NO_ERROR) {
            _buffers[i].bufferState = kAudioBufferStateEmpty;
        } else {
            _buffers[i].bufferId = 0;
            _buffers[i].bufferState = kAudioBufferStateFailed;
            _lastErrorCode = error;
        }
    }
}

void SoundEngine::createSources()
{
    al::ErrorCheck check;
    // Generation stops at the first failure, and every later slot is reset. _sourceTotal therefore
    // counts a contiguous run of usable sources from index 0.
    _sourceTotal = 0;
    for (int i = 0; i < kAudioSourceMax; ++i) {
        al::GenSources(1, &_sources[i].sourceId);
        ALenum error = check.error();
        if (error == AL_NO_ERROR) {
            // Detaching at once also exercises the new source; an error here counts as a failure
            // too.
            al::Sourcei(_sources[i].sourceId, AL_BUFFER, 0);
            error = check.error();
        }
        if (error != AL_NO_ERROR) {
            _lastErrorCode = error;
            for (int j = i; j < kAudioSourceMax; ++j)
                _sources[j] = SourceInfo{};
            break;
        }
        _sources[i].usable = true;
        _sources[i].attachedBufferId = 0;
        ++_sourceTotal;
    }
}

void SoundEngine::testGetGain()
{
    _getGainWorks = false;
    if (_sourceTotal < 1)
        return;
    ALuint source = _sources[0].sourceId;
    float testValue = 0.7f;
    float read = 0.0f;
    // Writing 0 and then 0.7 means a read of 0.7 can only come from the second write.
    // _getGainWorks is true only when the read matches exactly.
    al::Sourcef(source, AL_GAIN, 0.0f);
    al::Sourcef(source, AL_GAIN, testValue);
    al::GetSourcef(source, AL_GAIN, &read);
    _getGainWorks = read == testValue;
}

void SoundEngine::setUpSourceGroups(const std::vector<int>& counts)
{
    // Each status packs the source index shifted left by one, with the lowest bit as the lock
    // flag. Rebuilt statuses all start unlocked.
    _sourceGroups.clear();
    int next = 0;
    for (int requested : counts) {
        // More sources than remain would index past the pool.
        int count = requested < 0 ? 0 : requested;
        // Counts are clamped to what is left, in order. With 32 sources, {20, 20} gives sources
        // 0..19 and then 20..31, and a third group would get 0.
        if (count > _sourceTotal - next)
            count = _sourceTotal - next;
        SourceGroup group;
        group.totalSources = count;
        group.sourceStatuses.resize(static_cast<size_t>(count));
        for (int j = 0; j < count; ++j)
            group.sourceStatuses[j] = (next + j) << 1;
        next += count;
        _sourceGroups.push_back(std::move(group));
    }
}

void SoundEngine::defineSourceGroups(const int* sourceGroupDefinitions, int total)
{
    // Sources are reassigned to new groups, so everything is stopped first, while the old statuses
    // still describe them.
    stopAllSounds();
    std::vector<int> counts;
    // A null list or a total of zero or less leaves no groups at all.
    if (sourceGroupDefinitions && total > 0)
        counts.assign(sourceGroupDefinitions, sourceGroupDefinitions + total);
    setUpSourceGroups(counts);
}

void SoundEngine::defineSourceGroups(const engine::ValueVector& sourceGroupDefinitions)
{
    std::vector<int> counts;
    counts.reserve(sourceGroupDefinitions.size());
    // Numeric entries are truncated by asInt, and anything else becomes an empty group, so later
    // group ids keep their positions. For example, {4, "x", 8} gives groups of 4, 0 and 8.
    for (const engine::Value& v : sourceGroupDefinitions) {
        switch (v.getType()) {
        case engine::Value::Type::BYTE:
        case engine::Value::Type::INTEGER:
        case engine::Value::Type::FLOAT:
        case engine::Value::Type::DOUBLE:
        case engine::Value::Type::BOOLEAN:
            counts.push_back(v.asInt());
            break;
        default:
            counts.push_back(0);
            break;
        }
    }
    defineSourceGroups(counts.data(), static_cast<int>(counts.size()));
}

bool SoundEngine::validSourceGroup(int sourceGroupId) const
{
    return sourceGroupId >= 0 && sourceGroupId < static_cast<int>(_sourceGroups.size());
}

bool SoundEngine::isSourcePlaying(ALuint sourceId) const
{
    // If the query fails, AL_INITIAL stays, and the source counts as not playing.
    ALint state = AL_INITIAL;
    al::GetSourcei(sourceId, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

int SoundEngine::sourceIndexForName(ALuint sourceId) const
{
    // Only pool members match. Any other name answers -1, which the stop, pause and resume calls
    // ignore.
    for (int i = 0; i < _sourceTotal; ++i) {
        if (_sources[i].usable && _sources[i].sourceId == sourceId)
            return i;
    }
    return -1;
}

int SoundEngine::getSourceIndexForSourceGroup(int sourceGroupId)
{
    if (!validSourceGroup(sourceGroupId))
        return static_cast<int>(kAudioNoSource);
    SourceGroup& group = _sourceGroups[sourceGroupId];
    if (group.totalSources <= 0)
        return static_cast<int>(kAudioNoSource);

    // Round robin from the slot after the last one handed out. Example: in a group of 4 with
    // startIndex 2, a locked slot 2 is skipped and slot 3 is taken, and startIndex becomes 0.
    const int start = group.startIndex % group.totalSources;
    int position = start;
    do {
        group.currentIndex = position;
        int status = group.sourceStatuses[position];
        if ((status & 1) == 0) {
            int sourceIndex = status >> 1;
            // A non-interruptible group skips sources still playing. Otherwise a playing source is
            // taken, and attachSound stops it.
            if (!group.nonInterruptible || !isSourcePlaying(_sources[sourceIndex].sourceId)) {
                group.startIndex = (position + 1) % group.totalSources;
                return sourceIndex;
            }
        }
        position = (position + 1) % group.totalSources;
    } while (position != start);
    // Every slot was locked, or was playing in a non-interruptible group.
    return static_cast<int>(kAudioNoSource);
}

void SoundEngine::lockSource(int sourceIndex, bool lock)
{
    // Sources are handed out in disjoint ranges, so the first match is the only one.
    for (SourceGroup& group : _sourceGroups) {
        for (int& status : group.sourceStatuses) {
            if ((status >> 1) == sourceIndex) {
                status = lock ? (status | 1) : (status & ~1);
                return;
            }
        }
    }
}

void SoundEngine::stopIfActive(ALuint sourceId)
{
    ALint state = AL_INITIAL;
    al::GetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // A paused source keeps its buffer too: attaching another one would fail.
    if (state == AL_PLAYING || state == AL_PAUSED)
        al::SourceStop(sourceId);
}

ALuint SoundEngine::attachSound(int sourceIndex, int soundId)
{
    ALuint bufferId;
    {
        // Read under the lock, because unloadBuffer on the loader thread may replace the slot's
        // buffer id.
        std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
        bufferId = _buffers[soundId].bufferId;
    }
    const ALuint source = _sources[sourceIndex].sourceId;
    // Stopped first, because attaching a buffer to a playing or paused source fails.
    stopIfActive(source);
    al::Sourcei(source, AL_BUFFER, static_cast<ALint>(bufferId));
    return bufferId;
}

void SoundEngine::recordAttached(int sourceIndex, ALuint bufferId)
{
    // Unloading, possibly on the loader thread, reads this to find the sources to stop.
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    _sources[sourceIndex].attachedBufferId = bufferId;
}

bool SoundEngine::loadBuffer(int soundId, const std::string& filePath)
{
    std::string path = AudioUtilities::fullPathFromRelativePath(filePath);
    // An empty path means the name was not found among the resources.
    if (path.empty())
        return false;
    return loadBufferFromResolvedPath(soundId, path);
}

bool SoundEngine::loadBufferFromResolvedPath(int soundId, const std::string& path)
{
    std::optional<DecodedAudio> decoded = loadAudioData(path);
    if (!decoded) {
        engine::log("audio: the sound %s cannot be decoded (damaged, or not a sound the game plays): it is left "
                    "out", path.c_str());
        // A null pointer makes the slot's state failed, so validateBufferId rejects that id from
        // then on.
        return loadBufferFromData(soundId, nullptr, 0, 0, 0);
    }
    return loadBufferFromData(soundId, decoded->bytes.data(), decoded->format,
                              static_cast<ALsizei>(decoded->bytes.size()), decoded->frequency);
}

bool SoundEngine::loadBufferFromData(int soundId, const void* soundData, ALenum format, ALsizei size,
                                     ALsizei freq)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!_functioning || soundId < 0)
        return false;

    const int total = static_cast<int>(_buffers.size());
    if (soundId >= total) {
        int needed = soundId - total + 1;
        // Grows by whole steps. With total 32, soundId 40 and a step of 16, needed is 9, increment
        // is 16, and the table becomes 48 slots.
        int increment = ((needed + kAudioBufferTableGrowth - 1) / kAudioBufferTableGrowth) * kAudioBufferTableGrowth;
        _buffers.resize(static_cast<size_t>(total + increment));
        createBuffers(total, total + increment - 1);
    }

    BufferInfo& entry = _buffers[soundId];
    // The slot keeps its buffer id; only the state records the failure.
    if (!soundData) {
        entry.bufferState = kAudioBufferStateFailed;
        return false;
    }
    if (entry.bufferState != kAudioBufferStateEmpty) {
        // A loaded or failed slot is unloaded first. That detaches it from sources and gives it a
        // fresh buffer id.
        if (!unloadBuffer(soundId))
            return false;
    }

    al::ErrorCheck check;
    // OpenAL copies the data, so the caller's bytes may be freed once this returns.
    al::BufferData(_buffers[soundId].bufferId, format, soundData, size, freq);
    ALenum error = check.error();
    BufferInfo& stored = _buffers[soundId];
    if (error != AL_NO_ERROR) {
        _lastErrorCode = error;
        stored.bufferState = kAudioBufferStateFailed;
        return false;
    }
    stored.format = format;
    stored.sizeInBytes = size;
    stored.frequencyInHertz = freq;
    stored.bufferState = kAudioBufferStateLoaded;
    return true;
}

bool SoundEngine::unloadBuffer(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!_functioning || soundId < 0 || soundId >= static_cast<int>(_buffers.size()))
        return false;

    BufferInfo& entry = _buffers[soundId];
    if (entry.bufferId != 0) {
        for (int i = 0; i < _sourceTotal; ++i) {
            // Every source recorded with this buffer is stopped and detached, because a buffer
            // still attached cannot be deleted.
            if (_sources[i].attachedBufferId == entry.bufferId) {
                al::SourceStop(_sources[i].sourceId);
                al::Sourcei(_sources[i].sourceId, AL_BUFFER, 0);
                _sources[i].attachedBufferId = 0;
            }
        }
    }

    al::ErrorCheck check;
    if (entry.bufferId != 0)
        al::DeleteBuffers(1, &entry.bufferId);
    entry.bufferId = 0;
    ALenum error = check.error();
    if (error == AL_NO_ERROR) {
        al::GenBuffers(1, &entry.bufferId);
        error = check.error();
    }
    entry.format = 0;
    entry.sizeInBytes = 0;
    entry.frequencyInHertz = 0;
    // Size, format and frequency are zeroed before the state is set, so a failed slot reports no
    // stale values.
    if (error != AL_NO_ERROR) {
        _lastErrorCode = error;
        entry.bufferState = kAudioBufferStateFailed;
        return false;
    }
    entry.bufferState = kAudioBufferStateEmpty;
    return true;
}

void SoundEngine::loadBuffersAsynchronously(const std::vector<BufferLoadRequest>& loadRequests)
{
    // Serialises requests. The loading itself runs later on the queue's thread, outside this lock.
    std::lock_guard<std::mutex> lock(_asynchLock);
    _asynchLoadProgress = 0.0f;
    // The file lookup is the main thread's: names are resolved here, before the hand-over.
    std::vector<BufferLoadRequest> resolved = loadRequests;
    for (BufferLoadRequest& request : resolved)
        request.filePath = AudioUtilities::fullPathFromRelativePath(request.filePath);
    // The lambda's copy of the shared_ptr keeps the loader alive until its main returns.
    auto loader = std::make_shared<AsynchBufferLoader>(std::move(resolved), this);
    _loadQueue.addOperation([loader] { loader->main(); });
}

void SoundEngine::waitForAsynchronousLoads()
{
    _loadQueue.waitUntilAllOperationsAreFinished();
}

int SoundEngine::bufferTotal()
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return static_cast<int>(_buffers.size());
}

bool SoundEngine::validateBufferId(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return soundId >= 0 && soundId < static_cast<int>(_buffers.size()) &&
           _buffers[soundId].bufferState == kAudioBufferStateLoaded;
}

float SoundEngine::bufferDurationInSeconds(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    if (!validateBufferId(soundId))
        return -1.0f;
    const BufferInfo& b = _buffers[soundId];
    // The factor is one over bytes per frame. Example: 88200 bytes of STEREO16 at 22050 Hz gives
    // 0.25 × 88200 / 22050 = 1 second. Unknown formats give 0.
    float factor = 0.0f;
    switch (b.format) {
    case AL_FORMAT_MONO8:
        factor = 1.0f;
        break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8:
        factor = 0.5f;
        break;
    case AL_FORMAT_STEREO16:
        factor = 0.25f;
        break;
    default:
        break;
    }
    // Guards the division: a frequency of zero or less answers 0 seconds.
    if (b.frequencyInHertz <= 0)
        return 0.0f;
    return factor * static_cast<float>(b.sizeInBytes) / static_cast<float>(b.frequencyInHertz);
}

ALsizei SoundEngine::bufferSizeInBytes(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    // -1 marks an id whose slot is missing or not loaded.
    return validateBufferId(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

ALsizei SoundEngine::bufferFrequencyInHertz(int soundId)
{
    std::lock_guard<std::recursive_mutex> lock(_mutexBufferLoad);
    return validateBufferId(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

ALuint SoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop)
{
    // Held to the end: the loader may not unload the buffer between its attach and its record.
    const auto serialised = lockOpenAL();
    // Disabled, not functioning or no loaded buffer answers kAudioSoundMuted, while no free source
    // answers kAudioNoSource.
    if (!_enabled || !_functioning || !validateBufferId(soundId))
        return kAudioSoundMuted;
    if (validSourceGroup(sourceGroupId) && _sourceGroups[sourceGroupId].enabled)
        return kAudioSoundMuted;

    int sourceIndex = getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex == static_cast<int>(kAudioNoSource))
        return kAudioNoSource;

    const ALuint source = _sources[sourceIndex].sourceId;
    al::ErrorCheck check;
    const ALuint bufferId = attachSound(sourceIndex, soundId);
    // Recorded even if the start fails: the buffer is attached, and unloading must detach it.
    recordAttached(sourceIndex, bufferId);
    al::Sourcef(source, AL_PITCH, pitch);
    al::Sourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    al::Sourcef(source, AL_GAIN, gain);
    // Pan is the x position, with the source otherwise centred on the listener.
    al::Source3f(source, AL_POSITION, pan, 0.0f, 0.0f);
    check.error(); // the settings' errors are not the start's
    al::SourcePlay(source);
    ALenum error = check.error();
    if (error == AL_NO_ERROR)
        return source;
    _lastErrorCode = error;
    // A failed start with no current context, for example after an interruption, is announced so
    // observers can restore one.
    if (!alcGetCurrentContext())
        PlatformNotificationCenter::defaultCenter().postNotification(kAudioN_BadAlContext);
    return kAudioNoSource;
}

void SoundEngine::stopSound(ALuint sourceId)
{
    const auto serialised = lockOpenAL();
    if (_functioning && sourceIndexForName(sourceId) >= 0)
        al::SourceStop(sourceId);
}

void SoundEngine::pauseSound(ALuint sourceId)
{
    const auto serialised = lockOpenAL();
    if (_functioning && sourceIndexForName(sourceId) >= 0)
        al::SourcePause(sourceId);
}

void SoundEngine::resumeSound(ALuint sourceId)
{
    const auto serialised = lockOpenAL();
    if (!_functioning || sourceIndexForName(sourceId) < 0)
        return;
    ALint state = AL_INITIAL;
    al::GetSourcei(sourceId, AL_SOURCE_STATE, &state);
    // Only paused sources restart. Stopped or never-started ones stay as they are.
    if (state == AL_PAUSED)
        al::SourcePlay(sourceId);
}

void SoundEngine::stopAllSounds()
{
    const auto serialised = lockOpenAL();
    for (int i = 0; i < _sourceTotal; ++i)
        al::SourceStop(_sources[i].sourceId);
}

void SoundEngine::pauseAllSounds()
{
    const auto serialised = lockOpenAL();
    if (!_functioning)
        return;
    for (int i = 0; i < _sourceTotal; ++i)
        al::SourcePause(_sources[i].sourceId);
}

void SoundEngine::resumeAllSounds()
{
    const auto serialised = lockOpenAL();
    if (!_functioning)
        return;
    for (int i = 0; i < _sourceTotal; ++i)
        resumeSound(_sources[i].sourceId);
}

void SoundEngine::stopSourceGroup(int sourceGroupId)
{
    const auto serialised = lockOpenAL();
    if (!_functioning || !validSourceGroup(sourceGroupId))
        return;
    // Stops every source of the group, locked ones included.
    for (int status : _sourceGroups[sourceGroupId].sourceStatuses)
        al::SourceStop(_sources[status >> 1].sourceId);
}

SoundSource* SoundEngine::soundSourceForSound(int soundId, int sourceGroupId)
{
    const auto serialised = lockOpenAL();
    if (!_functioning || !validateBufferId(soundId))
        return nullptr;
    int sourceIndex = getSourceIndexForSourceGroup(sourceGroupId);
    if (sourceIndex == static_cast<int>(kAudioNoSource))
        return nullptr;

    auto* result = new SoundSource(this, _sources[sourceIndex].sourceId, sourceIndex, soundId);
    // Locked, so round robin never hands this source to playSound while the SoundSource holds it.
    lockSource(sourceIndex, true);
    const ALuint source = _sources[sourceIndex].sourceId;
    al::ErrorCheck check;
    const ALuint bufferId = attachSound(sourceIndex, soundId);
    ALenum error = check.error();
    if (error != AL_NO_ERROR) {
        _lastErrorCode = error;
        result->release(); // unlocks the source again
        return nullptr;
    }
    recordAttached(sourceIndex, bufferId);
    // Resets the settings a previous play may have left: pitch 1, centred, gain 1, no loop.
    al::Sourcef(source, AL_PITCH, 1.0f);
    al::Source3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    al::Sourcef(source, AL_GAIN, 1.0f);
    al::Sourcei(source, AL_LOOPING, AL_FALSE);
    // Autoreleased: the caller retains it to keep it past the current pool.
    result->autorelease();
    return result;
}

void SoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible)
{
    if (validSourceGroup(sourceGroupId))
        _sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
}

void SoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled)
{
    if (!validSourceGroup(sourceGroupId))
        return;
    _sourceGroups[sourceGroupId].enabled = enabled;
    // Setting the flag stops the group's sources, while clearing it stops nothing.
    if (enabled)
        stopSourceGroup(sourceGroupId);
}

bool SoundEngine::sourceGroupEnabled(int sourceGroupId)
{
    return validSourceGroup(sourceGroupId) && _sourceGroups[sourceGroupId].enabled;
}

float SoundEngine::masterGain()
{
    const auto serialised = lockOpenAL();
    // While muted, the listener gain is 0, so the remembered gain is answered instead.
    if (_mute || !_functioning)
        return _preMuteGain;
    float gain = _preMuteGain;
    al::GetListenerf(AL_GAIN, &gain);
    return gain;
}

void SoundEngine::setMasterGain(float gain)
{
    const auto serialised = lockOpenAL();
    // While muted, the gain is only stored, and setMute applies it on unmuting.
    if (_mute || !_functioning)
        _preMuteGain = gain;
    else
        al::Listenerf(AL_GAIN, gain);
}

void SoundEngine::setMute(bool mute)
{
    const auto serialised = lockOpenAL();
    if (mute == _mute)
        return;
    // Without OpenAL, only the flag changes, so masterGain keeps answering _preMuteGain.
    if (!_functioning) {
        _mute = mute;
        return;
    }
    if (mute) {
        // Read while _mute is still false, so masterGain answers the listener's live gain before
        // it is zeroed.
        _preMuteGain = masterGain();
        _mute = true;
        al::Listenerf(AL_GAIN, 0.0f);
    } else {
        _mute = false;
        al::Listenerf(AL_GAIN, _preMuteGain);
    }
}

void SoundEngine::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    // Disabling stops everything, and playSound refuses while disabled. Enabling restarts nothing.
    if (!enabled)
        stopAllSounds();
}

} // namespace audio
