#pragma once

#include <string>
#include <unordered_set>

#include "engine/2d/SpriteFrame.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {

class Texture2D;

// The frames of every loaded sprite sheet, by frame name and by alias. A sheet is read once;
// the first sheet to define a name keeps it. Main thread only.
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
    // The frames of a sheet's dictionary, made with `texture`; names already cached are kept.
    void addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture);

    // The frame of that name, or of the frame that the alias names; null when neither.
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;

    bool isPlistLoaded(const std::string& plist) const { return _loadedFileNames.count(plist) != 0; }
    size_t getSpriteFrameCount() const { return _spriteFrames.size(); }
    size_t getAliasCount() const { return _spriteFramesAliases.size(); }

private:
    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::unordered_set<std::string> _loadedFileNames;
};

} // namespace engine
