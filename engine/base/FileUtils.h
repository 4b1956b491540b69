#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Data.h"
#include "engine/base/Value.h"

namespace engine {

// Turns resource names into paths (search paths crossed with resolution directories, with a
// full-path cache and a renaming dictionary) and paths into bytes or property-list values.
// One instance, made on first use by the factory the platform layer registers.
class FileUtils
{
public:
    // The platform's instance; null when its init fails (the next call tries again) or when
    // no platform layer has registered its factory.
    static FileUtils* getInstance();
    static void destroyInstance();
    // The platform layer registers how its instance is made (allocated, not yet initialised).
    static void setFactory(FileUtils* (*factory)());

    virtual ~FileUtils();

    // Forgets every remembered lookup.
    virtual void purgeCachedEntries();

    // Whole-file reads of a resource name. Failures give the empty string / empty data; only
    // regular files are read (a pipe or device under the name is refused, never waited on).
    virtual std::string getStringFromFile(const std::string& filename);
    virtual Data getDataFromFile(const std::string& filename);
    // A malloc'ed buffer the caller frees; null (and *size 0) on failure. Only reads: a mode
    // that would write, create or empty the file ("w", "a", "r+") is refused.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // One entry of a zip archive, found case-sensitively; the archive path is used as given.
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    // The full path of a resource name, or the name unchanged when nothing is found.
    virtual std::string fullPathForFilename(const std::string& filename);

    // Installs the "filenames" dictionary of a lookup file whose "metadata" "version" is 1.
    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);

    // The folder of relativeFile (up to its last slash) followed by the looked-up name.
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const std::string& order);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;

    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual const std::vector<std::string>& getSearchPaths() const;

    // The per-user directory the game may write to, ending with a slash.
    virtual std::string getWritablePath() const = 0;

    virtual bool isFileExist(const std::string& filename);
    virtual bool isAbsolutePath(const std::string& path) const;

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify();

    // Property lists. The base class reads nothing and writes nothing.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    // True only when the whole file reached the disk; failures are logged.
    virtual bool writeToFile(ValueMap& dict, const std::string& fullPath);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    // The full-path cache, for diagnostics.
    const std::unordered_map<std::string, std::string>& getFullPathCache() const { return _fullPathCache; }

protected:
    FileUtils();

    virtual bool init();
    // The lookup dictionary's replacement for a name, or the name itself.
    virtual std::string getNewFilename(const std::string& filename);
    virtual bool isFileExistInternal(const std::string& path) const = 0;
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath);
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename);

    // Steps shared by fullPathForFilename and isFileExist: the first hit along the search, or "".
    std::string searchFullPath(const std::string& filename);
    Data readWholeFile(const std::string& filename, bool forString);

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::string _defaultResRootPath;
    std::unordered_map<std::string, std::string> _fullPathCache;

    static FileUtils* s_sharedFileUtils;
};

} // namespace engine
