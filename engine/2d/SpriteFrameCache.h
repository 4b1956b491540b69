#pragma once

#include <future>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/2d/SpriteFrame.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {

class Texture2D;

// The frames of every loaded sprite sheet, by frame name and by alias. A sheet is read once;
// the first sheet to define a name keeps it. Main thread only (a prefetched sheet's file is read
// on a thread of its own, which touches nothing else).
class SpriteFrameCache : public Ref
{
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    SpriteFrameCache();
    ~SpriteFrameCache() override;
    bool init();

    // Reads the property list and its texture (named in its metadata, else the list's name
    // with ".png"). Only a sheet that loaded is remembered, so a failed one can be retried.
    void addSpriteFramesWithFile(const std::string& plist);
    // Starts reading and parsing a sheet's property list on a thread of its own, ahead of its
    // first use (for start-up, while the GL surface comes up): addSpriteFramesWithFile of the
    // same name then takes that dictionary, waiting for it if need be, instead of reading the
    // file. A sheet loaded, being read, or whose file cannot be found is left alone.
    void prefetchFile(const std::string& plist);
    // Waits for the reading prefetchFile started for the sheet: false when its list could not be
    // read or names no frames. True for a sheet not being prefetched (it is read when added).
    bool prefetchedFileHasFrames(const std::string& plist);
    // Sheets whose reading was started and not yet taken.
    size_t getPrefetchedCount() const { return _prefetched.size(); }
    // The frames of a sheet's dictionary, made with `texture`; names already cached are kept.
    void addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture);

    // The frame of that name, or of the frame that the alias names; null when neither.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;

    bool isPlistLoaded(const std::string& plist) const { return _loadedFileNames.count(plist) != 0; }
    size_t getSpriteFrameCount() const { return _spriteFrames.size(); }
    size_t getAliasCount() const { return _spriteFramesAliases.size(); }

private:
    // The frames and texture of a sheet's list read from `plist`; remembered once loaded.
    void addSheet(const std::string& plist, const ValueMap& dict);

    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::unordered_set<std::string> _loadedFileNames;
    // Full path of a prefetched sheet -> its dictionary being read.
    std::unordered_map<std::string, std::future<ValueMap>> _prefetched;
};

} // namespace engine
