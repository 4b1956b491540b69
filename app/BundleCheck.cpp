#include "app/BundleCheck.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "app/BundleList.h"
#include "engine/base/PropertyList.h"
#include "engine/base/Value.h"
#include "engine/renderer/Image.h"

namespace BundleCheck {

namespace {

// Larger than any file of the bundle by far; a file beyond it is not one of them.
const long long kMaxBundleFileBytes = 64ll << 20;

std::string directoryOf(const std::string& root)
{
    std::string dir = root;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// What remakes the bundle: the play script, named as it was started when it started the game.
std::string rebuildAdvice()
{
    const char* command = std::getenv("LINEHEROES_COMMAND");
    return std::string("; building the game again makes it anew: ") + (command && *command ? command : "./scripts/play");
}

std::string fileLine(const std::string& path, const std::string& problem)
{
    return "the game's file '" + path + "' " + problem + rebuildAdvice();
}

// The build's list of the bundle beside it: a file of the bundle that is not as listed is not the
// one the build made (another file of its kind put in its place passes every other check). A
// bundle without a list (copied elsewhere by hand) is only checked for what it holds.
struct Listed
{
    std::string path;
    bool present = false;
    std::string problem; // the list is there but cannot be used
    std::map<std::string, std::string> digests;
};

Listed readList(const std::string& dir)
{
    Listed listed;
    listed.path = BundleList::pathFor(dir);
    struct stat st;
    if (::lstat(listed.path.c_str(), &st) != 0 && errno == ENOENT)
        return listed;
    listed.present = true;
    std::string problem;
    if (!BundleList::read(listed.path, &listed.digests, &problem))
        listed.problem = "the build's list of the game's files '" + listed.path + "' " + problem + rebuildAdvice();
    return listed;
}

std::string listedProblem(const Listed& listed, const std::string& name, const std::string& bytes)
{
    if (!listed.present)
        return std::string();
    const auto entry = listed.digests.find(name);
    if (entry == listed.digests.end())
        return "is not in the build's list of the game's files '" + listed.path + "'";
    if (entry->second != BundleList::digest(bytes))
        return "is not the file the build made (its contents differ from the build's list '" + listed.path + "')";
    return std::string();
}

enum class Kind
{
    Png,
    FrameList,   // a property list whose "frames" is a dictionary
    StringTable, // a property list whose root is a dictionary of texts
    BitmapFont,  // a bitmap font description naming its page image
};

struct Required
{
    const char* name;
    Kind kind;
};

const Required kRequired[] = {
    {"Assets.png", Kind::Png},
    {"Assets.plist", Kind::FrameList},
    {"cfgs/string_en.plist", Kind::StringTable},
    {"cfgs/string_cn.plist", Kind::StringTable},
    {"black.png", Kind::Png},
    {"number.fnt", Kind::BitmapFont},
    {"number.png", Kind::Png},
};

uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Walks the chunks with their checksums, without inflating the pixels: a truncated, cut or
// altered file fails here, at a small cost beside decoding it.
std::string pngProblem(const std::string& bytes)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return "is not a PNG image";
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = 8;
    bool sawHeader = false, sawData = false;
    while (true) {
        if (bytes.size() - at < 12)
            return "is cut short (a PNG image without its end)";
        const uint32_t length = bigEndian32(data + at);
        if (length > bytes.size() - at - 12)
            return "is cut short (a PNG chunk runs past the end of the file)";
        const unsigned char* type = data + at + 4;
        const uint32_t stored = bigEndian32(type + 4 + length);
        const uLong computed = crc32(crc32(0L, Z_NULL, 0), type, 4 + length);
        if (stored != static_cast<uint32_t>(computed))
            return "is damaged (a PNG chunk fails its checksum)";
        if (!sawHeader) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return "is damaged (a PNG image without its header)";
            if (bigEndian32(type + 4) == 0 || bigEndian32(type + 8) == 0)
                return "is damaged (a PNG image of no pixels)";
            sawHeader = true;
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            sawData = true;
        at += 12 + length;
        if (std::memcmp(type, "IEND", 4) == 0)
            return sawData ? std::string() : "is damaged (a PNG image without pixels)";
    }
}

// Whole chunks can still hold pixels that cannot be decoded (a damaged compressed stream, too
// few rows): decoded here as the game will, so such a file stops the game instead of leaving
// its picture out.
std::string pixelsProblem(const std::string& bytes)
{
    engine::Image image;
    if (!image.initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<ssize_t>(bytes.size())))
        return "is damaged (its pixels cannot be decoded)";
    return std::string();
}

std::string plistProblem(const std::string& bytes, Kind kind)
{
    engine::Value root;
    if (!engine::PropertyList::parse(bytes.data(), bytes.size(), root, engine::PropertyList::Booleans::AsBooleans))
        return "is damaged (not a readable property list)";
    if (root.getType() != engine::Value::Type::MAP || root.asValueMap().empty())
        return "is damaged (no entries in it)";
    if (kind == Kind::FrameList) {
        const engine::ValueMap& map = root.asValueMap();
        auto frames = map.find("frames");
        if (frames == map.end() || frames->second.getType() != engine::Value::Type::MAP
            || frames->second.asValueMap().empty())
            return "is damaged (no sprite frames in it)";
    }
    return std::string();
}

// The letters the game draws with the timer's font: the time's digits, its point and the two
// marks after it.
const char kTimerLetters[] = "0123456789.'";

// The integer after " key=" on the line; false when it is not there or not a whole number.
bool numberField(const std::string& line, const char* key, long long* out)
{
    const std::string wanted = std::string(" ") + key + "=";
    const size_t at = line.find(wanted);
    if (at == std::string::npos)
        return false;
    size_t i = at + wanted.size();
    const bool negative = i < line.size() && line[i] == '-';
    if (negative)
        ++i;
    const size_t digits = i;
    long long value = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - digits < 9)
        value = value * 10 + (line[i++] - '0');
    if (i == digits || (i < line.size() && line[i] != ' ' && line[i] != '\r'))
        return false;
    *out = negative ? -value : value;
    return true;
}

std::string letterName(long long id)
{
    return id >= 0x20 && id < 0x7f ? "'" + std::string(1, static_cast<char>(id)) + "'"
                                   : "number " + std::to_string(id);
}

// A text bitmap font the game can draw the timer with: its header, each page it declares named
// and beside it, as many letters as it declares, each whole and on its pages, and every letter
// the timer shows. A file cut short, or lines lost from it, ends up in one of these.
std::string fontProblem(const std::string& bytes, const std::string& path)
{
    if (bytes.compare(0, 5, "info ") != 0)
        return "is damaged (not a bitmap font description)";
    if (bytes.back() != '\n')
        return "is cut short (its last line has no end)";
    long long pages = -1, width = 0, height = 0, declared = -1;
    std::vector<bool> pageNamed;
    std::vector<long long> letters;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find('\n', start);
        const std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 7, "common ") == 0) {
            if (!numberField(line, "pages", &pages) || pages < 1 || pages > 16 || !numberField(line, "scaleW", &width)
                || !numberField(line, "scaleH", &height) || width < 1 || height < 1)
                return "is damaged (its common line is incomplete)";
            pageNamed.assign(static_cast<size_t>(pages), false);
        } else if (line.compare(0, 5, "page ") == 0) {
            long long id = -1;
            const size_t open = line.find(" file=\"");
            const size_t close = open == std::string::npos ? open : line.find('"', open + 7);
            if (pages < 0 || !numberField(line, "id", &id) || id < 0 || id >= pages || close == std::string::npos)
                return "is damaged (a page line is incomplete)";
            const std::string name = line.substr(open + 7, close - open - 7);
            const size_t slash = path.rfind('/');
            struct stat st;
            if (name.empty() || name.find('/') != std::string::npos
                || ::stat((path.substr(0, slash + 1) + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return "is damaged (its page '" + name + "' is not beside it)";
            pageNamed[static_cast<size_t>(id)] = true;
        } else if (line.compare(0, 6, "chars ") == 0) {
            if (!numberField(line, "count", &declared) || declared < 0)
                return "is damaged (its count of letters is unreadable)";
        } else if (line.compare(0, 5, "char ") == 0) {
            long long id = -1, x = -1, y = -1, w = -1, h = -1, page = -1, unused = 0;
            if (!numberField(line, "id", &id) || !numberField(line, "x", &x) || !numberField(line, "y", &y)
                || !numberField(line, "width", &w) || !numberField(line, "height", &h)
                || !numberField(line, "xoffset", &unused) || !numberField(line, "yoffset", &unused)
                || !numberField(line, "xadvance", &unused) || !numberField(line, "page", &page))
                return "is damaged (a letter's line is incomplete)";
            if (page < 0 || page >= pages || x < 0 || y < 0 || w < 0 || h < 0 || x + w > width || y + h > height)
                return "is damaged (the letter " + letterName(id) + " lies outside its pages)";
            letters.push_back(id);
        }
    }
    if (pages < 0)
        return "is damaged (it has no common line)";
    for (size_t page = 0; page < pageNamed.size(); ++page) {
        if (!pageNamed[page])
            return "is damaged (its page " + std::to_string(page) + " is not named)";
    }
    if (declared < 0)
        return "is damaged (it does not say how many letters it holds)";
    if (static_cast<long long>(letters.size()) != declared)
        return "is damaged (it declares " + std::to_string(declared) + " letters and holds "
               + std::to_string(letters.size()) + ")";
    for (const char* letter = kTimerLetters; *letter; ++letter) {
        if (std::find(letters.begin(), letters.end(), static_cast<long long>(*letter)) == letters.end())
            return "is damaged (it has no letter " + letterName(*letter) + ", which the game draws with it)";
    }
    return std::string();
}

// Reads the file whole, or says why not.
std::string readRequired(const std::string& path, std::string* bytes)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "is not a file";
    if (st.st_size == 0)
        return "is empty";
    if (st.st_size > kMaxBundleFileBytes)
        return "is far larger than the game's own";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string("cannot be read: ") + std::strerror(errno);
    bytes->resize(static_cast<size_t>(st.st_size));
    in.read(&(*bytes)[0], st.st_size);
    if (in.gcount() != st.st_size)
        return "cannot be read whole";
    return std::string();
}

// The line for the file, or empty when it is there, whole and as listed; `whole` false leaves its
// content (an image's pixels, a frame list's entries) to the caller that reads it anyway.
std::string fileProblem(const std::string& dir, const Required& file, bool whole, const Listed& listed)
{
    const std::string path = dir + file.name;
    const Kind kind = file.kind;
    std::string bytes;
    std::string problem = readRequired(path, &bytes);
    if (problem.empty()) {
        switch (kind) {
        case Kind::Png:
            problem = pngProblem(bytes);
            if (problem.empty() && whole)
                problem = pixelsProblem(bytes);
            break;
        case Kind::FrameList:
        case Kind::StringTable:
            if (whole)
                problem = plistProblem(bytes, kind);
            break;
        case Kind::BitmapFont:
            problem = fontProblem(bytes, path);
            break;
        }
    }
    if (problem.empty() && !bytes.empty())
        problem = listedProblem(listed, file.name, bytes);
    return problem.empty() ? problem : fileLine(path, problem);
}

} // namespace

std::string check(const std::string& root, const std::vector<std::string>& leftToCaller)
{
    const std::string dir = directoryOf(root);
    struct stat st;
    if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the resource directory '" + dir + "' does not exist (--resources names the folder the build made "
               "beside the executable, build/.../app/resources)";

    const Listed listed = readList(dir);
    if (!listed.problem.empty())
        return listed.problem;
    for (const Required& file : kRequired) {
        const bool whole = std::find(leftToCaller.begin(), leftToCaller.end(), file.name) == leftToCaller.end();
        const std::string problem = fileProblem(dir, file, whole, listed);
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

std::string checkFile(const std::string& root, const std::string& name)
{
    for (const Required& file : kRequired) {
        if (name == file.name) {
            const std::string dir = directoryOf(root);
            const Listed listed = readList(dir);
            return listed.problem.empty() ? fileProblem(dir, file, true, listed) : listed.problem;
        }
    }
    return std::string();
}

} // namespace BundleCheck
