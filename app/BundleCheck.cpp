#include "app/BundleCheck.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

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

std::string fileLine(const std::string& path, const std::string& problem)
{
    return "the game's file '" + path + "' " + problem;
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

std::string fontProblem(const std::string& bytes)
{
    if (bytes.compare(0, 5, "info ") != 0 || bytes.find("\npage ") == std::string::npos
        || bytes.find("\nchar ") == std::string::npos)
        return "is damaged (not a bitmap font description)";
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

// The line for the file, or empty when it is there and whole; `whole` false leaves its content
// (an image's pixels, a frame list's entries) to the caller that reads it anyway.
std::string fileProblem(const std::string& path, Kind kind, bool whole)
{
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
            problem = fontProblem(bytes);
            break;
        }
    }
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

    for (const Required& file : kRequired) {
        const bool whole = std::find(leftToCaller.begin(), leftToCaller.end(), file.name) == leftToCaller.end();
        const std::string problem = fileProblem(dir + file.name, file.kind, whole);
        if (!problem.empty())
            return problem;
    }
    return std::string();
}

std::string checkFile(const std::string& root, const std::string& name)
{
    for (const Required& file : kRequired) {
        if (name == file.name)
            return fileProblem(directoryOf(root) + file.name, file.kind, true);
    }
    return std::string();
}

} // namespace BundleCheck
