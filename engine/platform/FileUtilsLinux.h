#pragma once

#include <string>

#include "engine/base/FileUtils.h"

namespace engine {

// File lookup on Linux: resource names resolve below a resource root ("resources/" beside the
// executable unless overridden), and the writable directory is the per-user data directory of
// the game, created owner-only on first use.
class FileUtilsLinux : public FileUtils
{
public:
    // The --resources option: bundle lookups start here from now on (the live instance too).
    static void setResourceRootOverride(const std::string& directory);
    // The --home option: the writable directory itself.
    static void setWritablePathOverride(const std::string& directory);
    // The factory that FileUtils::getInstance uses once the platform has registered it.
    static FileUtils* create();
    // The user's data directory: $XDG_DATA_HOME, else ~/.local/share; ends with a slash, empty
    // without a home.
    static std::string userDataDirectory();
    // The writable directory without --home: "lineheroes" in the user's data directory.
    static std::string defaultWritablePath();

    // Where bundle lookups start; ends with a slash.
    const std::string& getResourceRoot() const { return _resourceRoot; }

    std::string getWritablePath() const override;
    ValueMap getValueMapFromFile(const std::string& filename) override;
    bool writeToFile(ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;

protected:
    friend class FileUtils;
    FileUtilsLinux();

    bool init() override;
    bool isFileExistInternal(const std::string& path) const override;
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) override;

private:
    // The resource root joined with directory/filename when that names a regular file inside
    // the root; "" otherwise (including names that climb out with "..").
    std::string bundlePath(const std::string& directory, const std::string& filename) const;
    Value readPropertyList(const std::string& filename);

    std::string _resourceRoot;
    std::string _writablePath;
    mutable bool _writableDirectoryReady = false;
    // A directory that cannot be made is said once, not on every lookup.
    mutable bool _writableDirectoryFailureLogged = false;
};

} // namespace engine
