/*
 * Loads sprite sheet property lists into a shared cache of named frames and aliases.
 * addSpriteFramesWithFile reads each plist name once. It uses a list that prefetchFile read and
 * parsed on a worker thread when one is pending, and otherwise reads synchronously. addSheet then
 * finds the sheet's texture, and addSpriteFramesWithDictionary builds one frame per entry in one
 * of four layouts. getSpriteFrameByName looks up frame names first and aliases second.
 */
#include "engine/2d/SpriteFrameCache.h"

#include <cstdlib>

#include "engine/base/EngineContext.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/PropertyList.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace engine {

namespace {

// Created by getInstance on first use and released by destroyInstance.
SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// Reads without inserting: an absent key is a null value, and its boolean is false (a null
// value's own conversion gives true, which would turn every frame without the key).
const Value& lookup(const ValueMap& map, const char* key)
{
    auto it = map.find(key);
    return it == map.end() ? Value::Null : it->second;
}

bool readBool(const ValueMap& map, const char* key)
{
    const Value& v = lookup(map, key);
    return !v.isNull() && v.asBool();
}

float readFloat(const ValueMap& map, const char* key) { return lookup(map, key).asFloat(); }
int readInt(const ValueMap& map, const char* key) { return lookup(map, key).asInt(); }
std::string readString(const ValueMap& map, const char* key) { return lookup(map, key).asString(); }

// The default texture beside a sheet: its name with the last extension replaced by ".png",
// or with ".png" appended when the file name has none (a dot in a folder name is no extension).
std::string defaultTexturePath(const std::string& plist)
{
    // For example, "sheets/ui.plist" gives "sheets/ui.png", while "art.d/ui" gives "art.d/ui.png"
    // because its only dot comes before the slash.
    const size_t slash = plist.find_last_of('/');
    const size_t dot = plist.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return plist + ".png";
    return plist.substr(0, dot) + ".png";
}

} // namespace

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    // Created and initialised on the first call only.
    if (!s_sharedSpriteFrameCache) {
        s_sharedSpriteFrameCache = new SpriteFrameCache();
        s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    if (s_sharedSpriteFrameCache)
        s_sharedSpriteFrameCache->release();
    // Cleared so that the next getInstance builds a fresh cache.
    s_sharedSpriteFrameCache = nullptr;
}

SpriteFrameCache::SpriteFrameCache() = default;
SpriteFrameCache::~SpriteFrameCache() = default;

bool SpriteFrameCache::init()
{
    _spriteFrames.reserve(20);
    _spriteFramesAliases.reserve(20);
    _loadedFileNames.clear();
    return true;
}

void SpriteFrameCache::addSpriteFramesWithDictionary(const ValueMap& dictionary, Texture2D* texture)
{
    const Value& framesValue = lookup(dictionary, "frames");
    if (framesValue.getType() != Value::Type::MAP)
        return;
    const ValueMap& frames = framesValue.asValueMap();

    // Without metadata the sheet is read as format 0; only formats 0 to 3 are read.
    int format = 0;
    const Value& metadata = lookup(dictionary, "metadata");
    if (metadata.getType() == Value::Type::MAP)
        format = readInt(metadata.asValueMap(), "format");
    if (format < 0 || format > 3) {
        log("SpriteFrameCache: sheet format %d is not supported; its frames are skipped", format);
        return;
    }

    for (const auto& entry : frames) {
        const std::string& name = entry.first;
        // A name already cached keeps its earlier frame, so the first sheet to define a name wins.
        // Entries that are not maps are skipped.
        if (_spriteFrames.at(name))
            continue;
        if (entry.second.getType() != Value::Type::MAP)
            continue;
        const ValueMap& fd = entry.second.asValueMap();
        SpriteFrame* frame = nullptr;

        // Format 0 stores plain numbers, and its frames are never rotated.
        if (format == 0) {
            const float x = readFloat(fd, "x");
            const float y = readFloat(fd, "y");
            const float w = readFloat(fd, "width");
            const float h = readFloat(fd, "height");
            const float ox = readFloat(fd, "offsetX");
            const float oy = readFloat(fd, "offsetY");
            // Some tools write negative untrimmed sizes.
            const int ow = std::abs(readInt(fd, "originalWidth"));
            const int oh = std::abs(readInt(fd, "originalHeight"));
            frame = SpriteFrame::createWithTexture(texture, Rect(x, y, w, h), false, Point(ox, oy),
                                                   Size(static_cast<float>(ow), static_cast<float>(oh)));
        } else if (format == 1 || format == 2) {
            const Rect rect = RectFromString(readString(fd, "frame"));
            // Rotation is read only in format 2; format 1 frames are always unrotated.
            const bool rotated = format == 2 && readBool(fd, "rotated");
            const Point offset = PointFromString(readString(fd, "offset"));
            const Size sourceSize = SizeFromString(readString(fd, "sourceSize"));
            frame = SpriteFrame::createWithTexture(texture, rect, rotated, offset, sourceSize);
        } else {
            // Format 3 takes the rect's origin from textureRect but its size from spriteSize.
            const Size spriteSize = SizeFromString(readString(fd, "spriteSize"));
            const Point spriteOffset = PointFromString(readString(fd, "spriteOffset"));
            const Size spriteSourceSize = SizeFromString(readString(fd, "spriteSourceSize"));
            const Rect textureRect = RectFromString(readString(fd, "textureRect"));
            const bool textureRotated = readBool(fd, "textureRotated");

            const Value& aliases = lookup(fd, "aliases");
            for (const Value& alias : aliases.asValueVector()) {
                // Each alias maps to this frame's name; a later sheet reusing an alias overwrites
                // it.
                _spriteFramesAliases[alias.asString()] = Value(name);
            }
            frame = SpriteFrame::createWithTexture(
                texture, Rect(textureRect.origin.x, textureRect.origin.y, spriteSize.width, spriteSize.height),
                textureRotated, spriteOffset, spriteSourceSize);
        }
        _spriteFrames.insert(name, frame);
    }
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    // Loaded sheets are recorded by the name as given, not by full path.
    if (_loadedFileNames.count(plist))
        return;

    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(plist);
    // Pending prefetches are keyed by full path. get() waits for the worker to finish, and the
    // entry is erased because the future can be read only once.
    auto prefetched = _prefetched.find(fullPath);
    if (prefetched == _prefetched.end()) {
        // Without a prefetch the list is read on this thread.
        addSheet(plist, files->getValueMapFromFile(fullPath));
        return;
    }
    // The pages the list was built in, in its thread's own malloc arena, are given back once
    // the scene that asked for it is shown (the director does so after a scene change).
    const ValueMap dict = prefetched->second.get();
    _prefetched.erase(prefetched);
    addSheet(plist, dict);
}

void SpriteFrameCache::addSheet(const std::string& plist, const ValueMap& dict)
{
    // A list without a frames map is logged and not recorded as loaded.
    if (lookup(dict, "frames").getType() != Value::Type::MAP) {
        log("SpriteFrameCache: %s has no frames", plist.c_str());
        return;
    }

    FileUtils* files = FileUtils::getInstance();
    std::string texturePath;
    const Value& metadata = lookup(dict, "metadata");
    if (metadata.getType() == Value::Type::MAP)
        texturePath = readString(metadata.asValueMap(), "textureFileName");
    // A texture named in the metadata is resolved relative to the plist; without one, the name
    // beside the sheet is used.
    if (!texturePath.empty())
        texturePath = files->fullPathFromRelativeFile(texturePath, plist);
    else
        texturePath = defaultTexturePath(plist);

    Texture2D* texture = EngineContext::get()->getTextureCache()->addImage(texturePath);
    // If the texture fails, the plist is not recorded, so a later call tries it again.
    if (!texture) {
        log("SpriteFrameCache: could not load the texture %s of %s", texturePath.c_str(), plist.c_str());
        return;
    }
    addSpriteFramesWithDictionary(dict, texture);
    // The plist is recorded only after its frames have been added.
    _loadedFileNames.insert(plist);
}

void SpriteFrameCache::prefetchFile(const std::string& plist)
{
    if (_loadedFileNames.count(plist))
        return;
    FileUtils* files = FileUtils::getInstance();
    // Resolved here: the lookup caches belong to the main thread.
    const std::string fullPath = files->fullPathForFilename(plist);
    // A path that does not resolve to an absolute one is not prefetched, and neither is one
    // already pending; addSpriteFramesWithFile then reads it synchronously.
    if (!files->isAbsolutePath(fullPath) || _prefetched.count(fullPath))
        return;
    // A full path skips the lookup caches, so the read is safe off the main thread. Read and
    // parsed here rather than through getValueMapFromFile, which a file utility of the
    // program's own may override with main-thread work.
    _prefetched.emplace(fullPath, std::async(std::launch::async, [files, fullPath] {
                            const Data data = files->getDataFromFile(fullPath);
                            Value value;
                            // A failed read, a failed parse or a root that is not a map yields an
                            // empty map, which addSheet later logs as having no frames.
                            if (data.isNull() ||
                                !PropertyList::parse(reinterpret_cast<const char*>(data.getBytes()),
                                                     static_cast<size_t>(data.getSize()), value) ||
                                value.getType() != Value::Type::MAP)
                                return ValueMap();
                            return std::move(value.asValueMap());
                        }));
}

bool SpriteFrameCache::prefetchedFileHasFrames(const std::string& plist)
{
    // Returns true when nothing is pending; false only when the prefetched list has no frames map
    // or an empty one. This call waits for the worker.
    auto prefetched = _prefetched.find(FileUtils::getInstance()->fullPathForFilename(plist));
    if (prefetched == _prefetched.end())
        return true;
    // Taken from the reader and handed back as it was, for addSpriteFramesWithFile.
    ValueMap dict = prefetched->second.get();
    const Value& frames = lookup(dict, "frames");
    const bool hasFrames = frames.getType() == Value::Type::MAP && !frames.asValueMap().empty();
    // A ready future holding the same map replaces the consumed one.
    std::promise<ValueMap> kept;
    kept.set_value(std::move(dict));
    prefetched->second = kept.get_future();
    return hasFrames;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const
{
    // Frame names take precedence over aliases.
    if (SpriteFrame* frame = _spriteFrames.at(name))
        return frame;
    auto alias = _spriteFramesAliases.find(name);
    if (alias == _spriteFramesAliases.end())
        return nullptr;
    const std::string target = alias->second.asString();
    // An alias whose target is empty or is not cached gives null.
    return target.empty() ? nullptr : _spriteFrames.at(target);
}

} // namespace engine
