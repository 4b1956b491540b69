/*
 * Resolves resource and writable paths on Linux. Resources are looked up as regular files under a
 * root beside the executable, or under an override, and relative names are normalised so they
 * cannot climb above that root. The writable directory follows XDG_DATA_HOME, then HOME or the
 * password database, and is created owner-only when first asked for. Overrides are static so they
 * can be set before the shared instance exists, and setting one later also updates the live
 * instance. Property lists are read through the base class's data loading and written atomically,
 * to absolute paths only.
 */
#include "engine/platform/FileUtilsLinux.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "engine/base/PropertyList.h"

namespace engine {

namespace {

const char* const kAppName = "lineheroes";

std::string s_resourceRootOverride;
std::string s_writablePathOverride;

// An absolute, normalised directory path with one trailing slash.
std::string asDirectory(const std::string& directory)
{
    // When absolute() reports an error, the path is kept as given and only normalised.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(directory, ec);
    if (ec)
        path = directory;
    std::string text = path.lexically_normal().string();
    // Ensures exactly one trailing slash, so callers can append names directly without doubling
    // it.
    if (text.empty() || text.back() != '/')
        text += '/';
    return text;
}

std::string executableDirectory()
{
    std::vector<char> buf(4096);
    // readlink does not terminate its output, so the string is built from its byte count; on
    // failure the current directory is used.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return asDirectory(".");
    std::string exe(buf.data(), static_cast<size_t>(n));
    // Keeps the trailing slash: "/opt/game/bin/app" gives "/opt/game/bin/".
    return exe.substr(0, exe.find_last_of('/') + 1);
}

std::string defaultResourceRoot()
{
    return executableDirectory() + "resources/";
}

std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    // A relative HOME is ignored and the password entry for the real user ID is consulted; an
    // empty result means neither gave an absolute path.
    if (home && home[0] == '/')
        return home;
    struct passwd pw;
    struct passwd* result = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && pw.pw_dir
        && pw.pw_dir[0] == '/')
        return pw.pw_dir;
    return std::string();
}


bool isRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// mkdir -p where every directory made is owner-only; existing ones are left as they are.
bool makeOwnerOnlyDirectories(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos < path.size()) {
        // Searching from pos + 1 skips the slash that ended the previous component, so "/a/b"
        // yields "/a" and then "/a/b".
        size_t next = path.find('/', pos + 1);
        if (next == std::string::npos)
            next = path.size();
        partial = path.substr(0, next);
        pos = next;
        if (partial.empty() || partial == "/")
            continue;
        // Components already present (EEXIST) keep their mode; any other error stops the walk.
        if (::mkdir(partial.c_str(), 0700) == 0) {
            ::chmod(partial.c_str(), 0700); // whatever the umask left
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // mkdir also reports EEXIST for a file, so this final stat rejects a last component that is
    // not a directory.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string FileUtilsLinux::userDataDirectory()
{
    // Relative values of XDG_DATA_HOME are invalid and ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        return asDirectory(dataHome);
    const std::string home = homeDirectory();
    if (home.empty())
        return std::string();
    // An empty result tells callers that no writable location was found.
    return asDirectory(home + "/.local/share");
}

std::string FileUtilsLinux::defaultWritablePath()
{
    const std::string data = userDataDirectory();
    // data already ends in a slash, so the app name is appended directly and asDirectory adds the
    // closing slash.
    return data.empty() ? std::string() : asDirectory(data + kAppName);
}

FileUtils* FileUtilsLinux::create()
{
    return new FileUtilsLinux();
}

void FileUtilsLinux::setResourceRootOverride(const std::string& directory)
{
    // An empty directory clears the override, and the default root is used again.
    s_resourceRootOverride = directory.empty() ? std::string() : asDirectory(directory);
    if (auto* live = dynamic_cast<FileUtilsLinux*>(s_sharedFileUtils)) {
        live->_resourceRoot = s_resourceRootOverride.empty() ? defaultResourceRoot() : s_resourceRootOverride;
        // Lookups cached against the old root are purged so that they resolve under the new one.
        live->purgeCachedEntries();
    }
}

void FileUtilsLinux::setWritablePathOverride(const std::string& directory)
{
    s_writablePathOverride = directory.empty() ? std::string() : asDirectory(directory);
    if (auto* live = dynamic_cast<FileUtilsLinux*>(s_sharedFileUtils)) {
        live->_writablePath = s_writablePathOverride.empty() ? FileUtilsLinux::defaultWritablePath() : s_writablePathOverride;
        // Clearing these makes the next getWritablePath create the new directory and log a failure
        // once more.
        live->_writableDirectoryReady = false;
        live->_writableDirectoryFailureLogged = false;
    }
}

FileUtilsLinux::FileUtilsLinux() = default;

bool FileUtilsLinux::init()
{
    _resourceRoot = s_resourceRootOverride.empty() ? defaultResourceRoot() : s_resourceRootOverride;
    _writablePath = s_writablePathOverride.empty() ? FileUtilsLinux::defaultWritablePath() : s_writablePathOverride;
    return FileUtils::init();
}

std::string FileUtilsLinux::getWritablePath() const
{
    if (!_writableDirectoryReady && !_writablePath.empty()) {
        // substr drops the trailing slash that asDirectory added. Success is remembered; a failure
        // is retried on every call but logged only once.
        _writableDirectoryReady = makeOwnerOnlyDirectories(_writablePath.substr(0, _writablePath.size() - 1));
        if (!_writableDirectoryReady && !_writableDirectoryFailureLogged) {
            _writableDirectoryFailureLogged = true;
            log("cannot create the writable directory '%s': %s", _writablePath.c_str(), std::strerror(errno));
        }
    }
    return _writablePath;
}

std::string FileUtilsLinux::bundlePath(const std::string& directory, const std::string& filename) const
{
    if (filename.empty())
        return std::string();
    std::string relative = directory;
    if (!relative.empty() && relative.back() != '/')
        relative += '/';
    relative += filename;

    // Resolve "." and ".." by name; a name that would leave the root finds nothing.
    std::vector<std::string> parts;
    size_t pos = 0;
    // The <= lets the last component, after the final slash or with no slash at all, be read; pos
    // then passes the end and the loop stops.
    while (pos <= relative.size()) {
        size_t next = relative.find('/', pos);
        if (next == std::string::npos)
            next = relative.size();
        std::string part = relative.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".")
            continue;
        // ".." pops a named part; with none left it would climb above the root, so "a/../../x"
        // finds nothing.
        if (part == "..") {
            if (parts.empty())
                return std::string();
            parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    // A name that reduces to nothing, such as "./", is not a file.
    if (parts.empty())
        return std::string();

    // _resourceRoot ends in a slash, so the first part follows it directly and slashes go only
    // between parts.
    std::string path = _resourceRoot;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            path += '/';
        path += parts[i];
    }
    return isRegularFile(path) ? path : std::string();
}

std::string FileUtilsLinux::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename)
{
    // Absolute directories skip the resource root and its ".." check; only lexical normalisation
    // is applied.
    if (isAbsolutePath(directory)) {
        const std::string path = std::filesystem::path(directory + filename).lexically_normal().string();
        return isRegularFile(path) ? path : std::string();
    }
    return bundlePath(directory, filename);
}

bool FileUtilsLinux::isFileExistInternal(const std::string& path) const
{
    if (path.empty())
        return false;
    if (isAbsolutePath(path))
        return isRegularFile(path);
    // A bare name is looked up at the root; otherwise the text up to and including the last slash
    // is the directory.
    const size_t pos = path.find_last_of('/');
    if (pos == std::string::npos)
        return !bundlePath(std::string(), path).empty();
    return !bundlePath(path.substr(0, pos + 1), path.substr(pos + 1)).empty();
}

Value FileUtilsLinux::readPropertyList(const std::string& filename)
{
    Data data = getDataFromFile(fullPathForFilename(filename));
    Value value;
    // A missing or unreadable file leaves a default Value, which the callers below reject by its
    // type.
    if (!data.isNull())
        PropertyList::parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()),
                            value);
    return value;
}

ValueMap FileUtilsLinux::getValueMapFromFile(const std::string& filename)
{
    Value value = readPropertyList(filename);
    if (value.getType() != Value::Type::MAP)
        return ValueMap();
    // The parsed map is moved out of the local value rather than copied.
    return std::move(value.asValueMap());
}

ValueVector FileUtilsLinux::getValueVectorFromFile(const std::string& filename)
{
    Value value = readPropertyList(filename);
    if (value.getType() != Value::Type::VECTOR)
        return ValueVector();
    return std::move(value.asValueVector());
}

bool FileUtilsLinux::writeToFile(ValueMap& dict, const std::string& fullPath)
{
    if (!isAbsolutePath(fullPath)) {
        log("cannot write property list '%s': not a full path", fullPath.c_str());
        return false;
    }
    const std::string text = PropertyList::serialize(dict);
    // An empty serialisation counts as failure, and nothing is written.
    if (text.empty())
        return false;
    return writeFileAtomically(fullPath, text.data(), text.size());
}

} // namespace engine
