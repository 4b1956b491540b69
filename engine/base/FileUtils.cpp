/*
 * Resolves resource names to absolute paths and reads them whole. A name first passes through the
 * lookup dictionary. Then each search path is tried with each resolution directory, in order, and
 * the first existing file wins. Hits are kept in a full-path cache, which setSearchPaths,
 * setSearchResolutionsOrder and setFilenameLookupDictionary clear. The readers only open absolute,
 * resolved paths of regular files and return Data or a malloc'ed buffer; zip entries are read
 * through minizip with size and CRC checks. The instance comes from a platform factory and must
 * pass init before it is shared.
 */
#include "engine/base/FileUtils.h"

#include <unistd.h>

#include <minizip/unzip.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/base/RegularFile.h"

namespace engine {

// Null until getInstance succeeds; destroyInstance deletes it and sets it back to null.
FileUtils* FileUtils::s_sharedFileUtils = nullptr;

namespace {

// Constant-initialised, so the platform may register from a static initialiser.
FileUtils* (*s_factory)() = nullptr;

// A file-scope flag rather than a member, so the setting is the same whichever instance is asked.
bool s_popupNotify = true;

// No resource the game ships comes near this; a larger declared size is a damaged or hostile
// archive, refused before anything is allocated.
constexpr uint64_t kMaxZipEntrySize = 256u * 1024u * 1024u;

// Opens a resolved path for reading and accepts it only when it is a regular file of a size a
// buffer can hold; a directory would otherwise open and report a meaningless size, and a pipe
// would wait for a writer for good.
int openReadable(const std::string& path, size_t* size)
{
    // Sizes at or above INT32_MAX are refused because Data stores its size as int32_t, and
    // readWholeFile allocates one byte more for a terminator.
    const int fd = openRegularFile(path, size);
    if (fd >= 0 && static_cast<uint64_t>(*size) >= static_cast<uint64_t>(INT32_MAX)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether an fopen mode only reads: this reader never creates, empties or appends to a file.
bool isReadMode(const char* mode)
{
    // For example, "r" and "rb" pass, while "r+", "w" and "a" fail.
    return mode[0] == 'r' && !std::strchr(mode, '+');
}

} // namespace

FileUtils::FileUtils() = default;

FileUtils::~FileUtils() = default;

FileUtils* FileUtils::getInstance()
{
    // A failed factory or init leaves the pointer null, so the next call tries again from the
    // start.
    if (!s_sharedFileUtils) {
        if (!s_factory) {
            log("FileUtils: no platform file lookup is linked");
            return nullptr;
        }
        FileUtils* fileUtils = s_factory();
        if (!fileUtils || !fileUtils->init()) {
            delete fileUtils;
            return nullptr;
        }
        s_sharedFileUtils = fileUtils;
    }
    return s_sharedFileUtils;
}

void FileUtils::setFactory(FileUtils* (*factory)())
{
    s_factory = factory;
}

void FileUtils::destroyInstance()
{
    // Deleting through the virtual destructor reaches the platform subclass.
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

bool FileUtils::init()
{
    // Starts with the resource root as the only search path and the empty resolution directory as
    // the only order, so a plain name resolves directly under the root.
    _searchPathArray.clear();
    _searchPathArray.push_back(_defaultResRootPath);
    _searchResolutionsOrderArray.clear();
    _searchResolutionsOrderArray.push_back("");
    return true;
}

void FileUtils::purgeCachedEntries()
{
    _fullPathCache.clear();
}

Data FileUtils::readWholeFile(const std::string& filename, bool forString)
{
    if (filename.empty())
        return Data();

    // A name that resolved to nothing comes back relative; it must not be opened against
    // whatever the working directory happens to be.
    const std::string path = fullPathForFilename(filename);
    if (!isAbsolutePath(path))
        return Data();

    size_t size = 0;
    const int fd = openReadable(path, &size);
    if (fd < 0)
        return Data();

    // When reading text, one spare byte holds the terminator written after the bytes actually
    // read.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(size + (forString ? 1 : 0)));
    size_t readSize = 0;
    if (buffer) {
        const long long got = readFully(fd, buffer, size);
        // A failed or zero-length read counts as nothing read, so the buffer is freed below and
        // the result is empty.
        readSize = got > 0 ? static_cast<size_t>(got) : 0;
        if (forString)
            buffer[readSize] = '\0';
    }
    ::close(fd);

    Data ret;
    // Only a non-empty read is adopted; fastSet takes ownership of the malloc'ed buffer without
    // copying it.
    if (buffer && readSize > 0)
        ret.fastSet(buffer, static_cast<ssize_t>(readSize));
    else
        std::free(buffer);
    return ret;
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    Data data = readWholeFile(filename, true);
    if (data.isNull())
        return std::string();
    // Text stops at the first zero byte, as a C string would.
    return std::string(reinterpret_cast<const char*>(data.getBytes()));
}

Data FileUtils::getDataFromFile(const std::string& filename)
{
    return readWholeFile(filename, false);
}

unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size)
{
    if (size)
        *size = 0;
    if (filename.empty() || !mode || !isReadMode(mode))
        return nullptr;

    const std::string path = fullPathForFilename(filename);
    if (!isAbsolutePath(path))
        return nullptr;

    size_t fileSize = 0;
    const int fd = openReadable(path, &fileSize);
    if (fd < 0)
        return nullptr;

    // At least one byte, so an empty file still answers with a buffer rather than failure.
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(fileSize > 0 ? fileSize : 1));
    if (!buffer) {
        ::close(fd);
        return nullptr;
    }
    // A short read is not a failure: *size reports the bytes actually read.
    const long long readSize = readFully(fd, buffer, fileSize);
    ::close(fd);
    if (readSize < 0) {
        std::free(buffer);
        return nullptr;
    }
    if (size)
        *size = static_cast<ssize_t>(readSize);
    return buffer;
}

unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                             ssize_t* size)
{
    if (size)
        *size = 0;
    if (zipFilePath.empty())
        return nullptr;

    // The archive path is opened as given and is not resolved through the search paths.
    unzFile file = unzOpen(zipFilePath.c_str());
    if (!file)
        return nullptr;

    unsigned char* buffer = nullptr;
    // The do/while(false) lets each failure break out to the single unzClose below, so the archive
    // is always closed.
    do {
        // The last argument 1 asks minizip for a case-sensitive name match.
        if (unzLocateFile(file, filename.c_str(), 1) != UNZ_OK)
            break;

        char entryName[261];
        unz_file_info info;
        if (unzGetCurrentFileInfo(file, &info, entryName, sizeof(entryName), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        const uint64_t declared = info.uncompressed_size;
        if (declared > kMaxZipEntrySize)
            break;

        if (unzOpenCurrentFile(file) != UNZ_OK)
            break;
        // An empty entry gets one byte, so it is not mistaken for a failed allocation.
        buffer = static_cast<unsigned char*>(std::malloc(declared > 0 ? declared : 1));
        uint64_t got = 0;
        while (buffer && got < declared) {
            // Each call reads at most 1 MiB, which keeps the count within unzReadCurrentFile's
            // unsigned length and int result. For example, a 2.5 MiB entry is read as 1, 1 and 0.5
            // MiB.
            const unsigned chunk = static_cast<unsigned>(declared - got < (1u << 20) ? declared - got : (1u << 20));
            const int n = unzReadCurrentFile(file, buffer + got, chunk);
            // Zero means the entry ended and a negative value means an error; either ends the
            // loop, and the size check below rejects a short entry.
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        // Closing checks the CRC of a fully read entry; a short or damaged entry is no entry.
        const int closeResult = unzCloseCurrentFile(file);
        // Every failure here frees the buffer, so only a complete, CRC-checked entry is returned.
        if (!buffer || got != declared || closeResult != UNZ_OK) {
            std::free(buffer);
            buffer = nullptr;
            break;
        }
        if (size)
            *size = static_cast<ssize_t>(declared);
    } while (false);

    unzClose(file);
    return buffer;
}

std::string FileUtils::getNewFilename(const std::string& filename)
{
    auto it = _filenameLookupDict.find(filename);
    if (it == _filenameLookupDict.end())
        return filename;
    // Only the name is replaced; the search that follows still applies the search paths and
    // resolution directories to it.
    return it->second.asString();
}

namespace {

// True when the relative name, resolved by name, climbs above the directory it starts in.
bool climbsOut(const std::string& relative)
{
    // Counts the directories entered minus those left; dropping below zero at any point means an
    // escape, even if later parts come back. For example, "a/../b" goes 1, 0, 1 and passes, while
    // "a/../../a" reaches -1.
    int depth = 0;
    size_t pos = 0;
    // The loop runs while pos <= size, so the part after the last slash is visited too.
    while (pos <= relative.size()) {
        size_t next = relative.find('/', pos);
        if (next == std::string::npos)
            next = relative.size();
        const std::string part = relative.substr(pos, next - pos);
        pos = next + 1;
        // Empty parts, which come from doubled or trailing slashes, and "." parts do not change
        // the depth.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else {
            ++depth;
        }
    }
    return false;
}

} // namespace

std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath)
{
    std::string file = filename;
    std::string filePath;
    const size_t pos = filename.find_last_of('/');
    if (pos != std::string::npos) {
        filePath = filename.substr(0, pos + 1);
        file = filename.substr(pos + 1);
    }
    // A name never leaves the search path it is looked up under, whatever that path is: the
    // part below the search path is checked as it will be opened, the resolution directory
    // between the name's folder and its file.
    const std::string directory = filePath + resolutionDirectory;
    // For example, "img/a.png" with "hd/" under "/res/" checks "img/hd/a.png" and yields
    // "/res/img/hd/a.png". A name such as "../x.png" gives "" under every search path.
    if (climbsOut(directory + (directory.empty() || directory.back() == '/' ? "" : "/") + file))
        return std::string();
    return getFullPathForDirectoryAndFilename(searchPath + directory, file);
}

std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory, const std::string& filename)
{
    std::string ret = directory;
    // A slash is added only when missing, so "dir" and "dir/" produce the same path.
    if (!directory.empty() && directory.back() != '/')
        ret += '/';
    ret += filename;
    // The platform's isFileExistInternal decides whether the file exists; a missing file gives "",
    // which searchFullPath reads as a signal to try the next combination.
    if (!isFileExistInternal(ret))
        ret.clear();
    return ret;
}

std::string FileUtils::searchFullPath(const std::string& filename)
{
    const std::string newFilename = getNewFilename(filename);
    // Search paths form the outer loop, so every resolution directory of one search path is tried
    // before the next search path.
    for (const auto& searchPath : _searchPathArray) {
        for (const auto& resolution : _searchResolutionsOrderArray) {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty())
                return fullPath;
        }
    }
    return std::string();
}

std::string FileUtils::fullPathForFilename(const std::string& filename)
{
    // Absolute names skip the dictionary, the search and the cache.
    if (isAbsolutePath(filename))
        return filename;

    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end())
        return cached->second;

    std::string fullPath = searchFullPath(filename);
    if (fullPath.empty())
        return filename; // not cached: the file may appear later
    _fullPathCache.emplace(filename, fullPath);
    return fullPath;
}

bool FileUtils::isFileExist(const std::string& filename)
{
    // Absolute names are checked directly and are never cached.
    if (isAbsolutePath(filename))
        return isFileExistInternal(filename);
    // A cache hit answers true without touching the file system.
    if (_fullPathCache.count(filename))
        return true;
    std::string fullPath = searchFullPath(filename);
    if (fullPath.empty())
        return false;
    // Shares the cache with fullPathForFilename, so a later lookup of the same name needs no
    // search.
    _fullPathCache.emplace(filename, fullPath);
    return true;
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    // Only a leading slash makes a path absolute.
    return !path.empty() && path[0] == '/';
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    // For example, "bg.png" relative to "ui/menu.plist" gives "ui/bg.png". A relativeFile without
    // a slash gives the bare looked-up name. No existence check is made.
    const size_t pos = relativeFile.find_last_of('/');
    const std::string folder = pos == std::string::npos ? std::string() : relativeFile.substr(0, pos + 1);
    return folder + getNewFilename(filename);
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    // The cached paths were found under the old renames, so they are dropped first.
    _fullPathCache.clear();
    if (&filenameLookupDict != &_filenameLookupDict)
        _filenameLookupDict = filenameLookupDict;
}

void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    const std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty())
        return;
    // The base getValueMapFromFile returns an empty map, so this method installs a dictionary only
    // when a subclass reads property lists.
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty())
        return;
    auto metadata = dict.find("metadata");
    if (metadata == dict.end())
        return;
    const ValueMap& meta = static_cast<const Value&>(metadata->second).asValueMap();
    auto version = meta.find("version");
    // A missing version or any version other than 1 leaves the current dictionary in place.
    if (version == meta.end() || version->second.asInt() != 1)
        return;
    auto filenames = dict.find("filenames");
    // A valid file without "filenames" installs an empty dictionary, which removes all renames.
    const ValueMap& lookup =
        filenames == dict.end() ? ValueMap() : static_cast<const Value&>(filenames->second).asValueMap();
    setFilenameLookupDictionary(lookup);
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    _fullPathCache.clear();
    _searchResolutionsOrderArray.clear();
    // If the caller left out the empty order (the folder itself, with no resolution directory), it
    // is appended last, so a name is still tried without a resolution directory. If the caller
    // included it, it keeps the position the caller gave it.
    bool sawEmpty = false;
    for (const auto& entry : searchResolutionsOrder) {
        std::string order = entry;
        if (order.empty())
            sawEmpty = true;
        else if (order.back() != '/')
            order += '/';
        _searchResolutionsOrderArray.push_back(order);
    }
    if (!sawEmpty)
        _searchResolutionsOrderArray.push_back("");
}

// Goes after every existing entry, so it is tried last.
void FileUtils::addSearchResolutionsOrder(const std::string& order)
{
    std::string entry = order;
    if (!entry.empty() && entry.back() != '/')
        entry += '/';
    _searchResolutionsOrderArray.push_back(entry);
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return _searchResolutionsOrderArray;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    _fullPathCache.clear();
    _searchPathArray.clear();
    bool sawRoot = false;
    for (const auto& entry : searchPaths) {
        // Relative entries are placed under the resource root. For example, with root "/res/", the
        // list ["/sd/", "dlc"] becomes "/sd/" and "/res/dlc/", and then "/res/" is appended.
        std::string path = isAbsolutePath(entry) ? entry : _defaultResRootPath + entry;
        if (!path.empty() && path.back() != '/')
            path += '/';
        // The comparison happens after the slash is added, so with root "/res/" an entry "/res"
        // also counts as the root.
        if (path == _defaultResRootPath)
            sawRoot = true;
        _searchPathArray.push_back(path);
    }
    if (!sawRoot)
        _searchPathArray.push_back(_defaultResRootPath);
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return _searchPathArray;
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify()
{
    return s_popupNotify;
}

// The base class has no property-list reader, so every name gives an empty map.
ValueMap FileUtils::getValueMapFromFile(const std::string& filename)
{
    return ValueMap();
}

bool FileUtils::writeToFile(ValueMap& dict, const std::string& fullPath)
{
    // The base class writes nothing and reports failure.
    return false;
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename)
{
    // The base class always returns an empty vector.
    return ValueVector();
}

} // namespace engine
