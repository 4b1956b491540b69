/*
 * Reads bitmap-font descriptions, in either the text form or the binary form that starts with
 * "BMF", and keeps one parsed configuration per file name in a shared cache. create looks a file
 * up in the cache; otherwise it parses the file through parseConfigFile, which reads the bytes and
 * lets parseConfigData pick the parser from the first three bytes. Both parsers store the padding,
 * the line height and the page image path. They pass each glyph to addFontDef and each kerning
 * pair to addKerning, which drop letters beyond 16 bits. Glyphs live in a vector reached through a
 * map from letter to index, and kerning amounts live in a map keyed by both letters packed into 32
 * bits.
 */
#include "engine/2d/text/BMFontConfiguration.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/base/Data.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Map.h"
#include "engine/base/StringUtils.h"

namespace engine {

namespace {

// Created by the first create and deleted by removeCache.
Map<std::string, BMFontConfiguration*>* s_configurations = nullptr;

// Letters of the atlas are 16-bit.
constexpr long long kLetterLimit = 0x10000;

// A line shorter than the prefix compares unequal.
bool startsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// The value of `key` ("id=") as a token of the line, up to the next blank; false when the
// line has no such token.
bool findValue(const std::string& line, const char* key, std::string& value)
{
    const size_t keyLength = std::strlen(key);
    size_t pos = 0;
    while ((pos = line.find(key, pos)) != std::string::npos) {
        // A key found inside a longer token, such as "id=" within "pageid=", is passed over and
        // the search goes on.
        if (pos == 0 || line[pos - 1] == ' ' || line[pos - 1] == '\t') {
            const size_t start = pos + keyLength;
            size_t end = start;
            // Stopping at '\r' keeps the carriage return of a CRLF file out of the value.
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r')
                ++end;
            value = line.substr(start, end - start);
            return true;
        }
        pos += keyLength;
    }
    return false;
}

long long toInteger(const std::string& text)
{
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // An out-of-range number reads as 0 rather than as the nearest limit; text without digits also
    // gives 0.
    return errno == ERANGE ? 0 : v;
}

short toShort(const std::string& text)
{
    // Clamped to the short range, so "40000" becomes 32767.
    return static_cast<short>(std::clamp<long long>(toInteger(text), SHRT_MIN, SHRT_MAX));
}

int toInt(const std::string& text)
{
    return static_cast<int>(std::clamp<long long>(toInteger(text), INT_MIN, INT_MAX));
}

float toFloat(const std::string& text)
{
    return std::strtof(text.c_str(), nullptr);
}

uint16_t readU16(const unsigned char* p)
{
    // Little-endian: the bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int16_t readS16(const unsigned char* p)
{
    // Two 0xFF bytes give -1.
    return static_cast<int16_t>(readU16(p));
}

uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}

// The page image's path, next to the .fnt file.
std::string besideFile(const std::string& name, const std::string& controlFile)
{
    FileUtils* files = FileUtils::getInstance();
    // Without a FileUtils instance the name is kept as written.
    return files ? files->fullPathFromRelativeFile(name, controlFile) : name;
}

} // namespace

// ---- cache ----

BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile)
{
    if (!s_configurations)
        s_configurations = new Map<std::string, BMFontConfiguration*>();
    // Every later create for the same name returns this same object until removeCache is called.
    BMFontConfiguration* config = s_configurations->at(fntFile);
    if (config)
        return config;
    config = new BMFontConfiguration();
    // A file that fails to parse is released and not cached, so the next create tries it again.
    if (!config->initWithFNTfile(fntFile)) {
        config->release();
        return nullptr;
    }
    s_configurations->insert(fntFile, config);
    config->release(); // the cache holds it
    return config;
}

void BMFontConfiguration::removeCache()
{
    if (s_configurations) {
        // After this, the next create builds a new cache and parses its files again.
        s_configurations->clear();
        delete s_configurations;
        s_configurations = nullptr;
    }
}

BMFontConfiguration::~BMFontConfiguration() = default;

bool BMFontConfiguration::initWithFNTfile(const std::string& fntFile)
{
    return parseConfigFile(fntFile);
}

std::string BMFontConfiguration::getDescription() const
{
    return StringUtils::format("<BMFontConfiguration | Glphys:%d Kernings:%d | Image = %s>",
                               static_cast<int>(_fontDefs.size()), static_cast<int>(_kerning.size()),
                               _atlasName.c_str());
}

const BMFontDef* BMFontConfiguration::getFontDef(unsigned int charID) const
{
    auto it = _fontDefIndex.find(charID);
    // The pointer points into _fontDefs and stays valid only until the next addFontDef, which may
    // reallocate the vector.
    return it == _fontDefIndex.end() ? nullptr : &_fontDefs[it->second];
}

int BMFontConfiguration::getKerningAmount(unsigned short first, unsigned short second) const
{
    // Uses the same packing as addKerning; a pair with no entry has no kerning and gives 0.
    auto it = _kerning.find((static_cast<uint32_t>(first) << 16) | second);
    return it == _kerning.end() ? 0 : it->second;
}

void BMFontConfiguration::addFontDef(const BMFontDef& def)
{
    // charID is unsigned, so only the upper bound needs checking.
    if (def.charID >= kLetterLimit)
        return;
    auto it = _fontDefIndex.find(def.charID);
    // A second definition of a letter replaces the first in place and keeps its index.
    if (it != _fontDefIndex.end()) {
        _fontDefs[it->second] = def;
    } else {
        _fontDefIndex.emplace(def.charID, _fontDefs.size());
        _fontDefs.push_back(def);
    }
    _characterSet.insert(def.charID);
}

void BMFontConfiguration::addKerning(long long first, long long second, int amount)
{
    // The parsers pass -1 for a missing letter and raw 32-bit values from binary files; both are
    // dropped here. A pair given twice keeps the last amount.
    if (first < 0 || second < 0 || first >= kLetterLimit || second >= kLetterLimit)
        return;
    // The first letter goes in the high half: letters 65 and 86 give the key 0x00410056.
    _kerning[(static_cast<uint32_t>(first) << 16) | static_cast<uint32_t>(second)] = amount;
}

// ---- parsing ----

bool BMFontConfiguration::parseConfigFile(const std::string& controlFile)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files)
        return false;
    // The resolved path, not the name given, is passed on, so page images are found next to the
    // file actually read.
    const std::string fullPath = files->fullPathForFilename(controlFile);
    const Data data = files->getDataFromFile(fullPath);
    if (data.isNull()) {
        log("BMFontConfiguration: cannot read %s", controlFile.c_str());
        return false;
    }
    return parseConfigData(data.getBytes(), static_cast<size_t>(data.getSize()), fullPath);
}

bool BMFontConfiguration::parseConfigData(const unsigned char* data, size_t size, const std::string& controlFile)
{
    if (!data)
        return false;
    // Data shorter than three bytes, or not starting with "BMF", goes to the text parser.
    if (size >= 3 && std::memcmp(data, "BMF", 3) == 0)
        return parseBinaryConfigFile(data, size, controlFile);
    return parseTextConfigFile(data, size, controlFile);
}

bool BMFontConfiguration::parseTextConfigFile(const unsigned char* data, size_t size, const std::string& controlFile)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string value;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        // A last line without '\n' is still read, because lineEnd falls back to the end of the
        // text.
        lineStart = lineEnd + 1;

        // Each branch tests the line's leading keyword and first key, and unknown lines are
        // ignored. The "chars c" test must come before "char", because the count line also starts
        // with "char".
        if (startsWith(line, "info face")) {
            if (findValue(line, "padding=", value)) {
                int v[4] = {0, 0, 0, 0};
                size_t pos = 0;
                // "padding=2,3" gives top 2 and right 3 and leaves bottom and left at 0. The loop
                // ends once pos passes the end of the value after the last comma.
                for (int k = 0; k < 4 && pos <= value.size(); ++k) {
                    size_t comma = value.find(',', pos);
                    if (comma == std::string::npos)
                        comma = value.size();
                    v[k] = toInt(value.substr(pos, comma - pos));
                    pos = comma + 1;
                }
                _padding.top = v[0];
                _padding.right = v[1];
                _padding.bottom = v[2];
                _padding.left = v[3];
            }
        } else if (startsWith(line, "common lineHeight")) {
            if (findValue(line, "lineHeight=", value))
                _commonHeight = toInt(value);
        } else if (startsWith(line, "page id")) {
            // The name between the first two quotes; a name without its closing quote is
            // not a name, and the line is skipped.
            const size_t open = line.find('"');
            const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
            if (close == std::string::npos) {
                log("BMFontConfiguration: page line without a quoted file name in %s", controlFile.c_str());
                continue;
            }
            // Each page line overwrites the previous one, so only the last page is kept.
            _atlasName = besideFile(line.substr(open + 1, close - open - 1), controlFile);
        } else if (startsWith(line, "chars c")) {
            // the count line
        } else if (startsWith(line, "char")) {
            // Fields missing from the line keep BMFontDef's defaults.
            BMFontDef def;
            long long id = -1;
            if (findValue(line, "id=", value))
                id = toInteger(value);
            if (findValue(line, "x=", value))
                def.rect.origin.x = toFloat(value);
            if (findValue(line, "y=", value))
                def.rect.origin.y = toFloat(value);
            if (findValue(line, "width=", value))
                def.rect.size.width = toFloat(value);
            if (findValue(line, "height=", value))
                def.rect.size.height = toFloat(value);
            if (findValue(line, "xoffset=", value))
                def.xOffset = toShort(value);
            if (findValue(line, "yoffset=", value))
                def.yOffset = toShort(value);
            if (findValue(line, "xadvance=", value))
                def.xAdvance = toShort(value);
            // A missing id stays -1 and skips the line, as does an id of 65536 or more.
            if (id < 0 || id >= kLetterLimit)
                continue;
            def.charID = static_cast<unsigned int>(id);
            addFontDef(def);
        } else if (startsWith(line, "kerning first")) {
            long long first = -1;
            long long second = -1;
            int amount = 0;
            if (findValue(line, "first=", value))
                first = toInteger(value);
            if (findValue(line, "second=", value))
                second = toInteger(value);
            if (findValue(line, "amount=", value))
                amount = toInt(value);
            // A missing first or second letter stays -1, which addKerning rejects.
            addKerning(first, second, amount);
        }
    }
    // The file counts as read only if it defined at least one glyph.
    return !_characterSet.empty();
}

bool BMFontConfiguration::parseBinaryConfigFile(const unsigned char* data, size_t size,
                                                const std::string& controlFile)
{
    // "BMF" and the version byte, then blocks of a type byte, a 32-bit size and the data.
    if (!data || size < 4)
        return false;
    // A malformed file leaves nothing half-read behind.
    auto fail = [this]() {
        // The glyph and kerning tables read so far are cleared before the failure is returned.
        _fontDefs.clear();
        _fontDefIndex.clear();
        _characterSet.clear();
        _kerning.clear();
        return false;
    };
    // The version byte at offset 3 is not read; blocks start at offset 4.
    size_t pos = 4;
    while (pos < size) {
        // This check comes before any read, so the type byte and the 32-bit size always lie within
        // the data. A truncated file ends the loop without clearing what was read, unlike a short
        // block below.
        if (size - pos < 5)
            break; // a block header cut short ends the reading
        const unsigned char type = data[pos];
        const size_t blockSize = readU32(data + pos + 1);
        pos += 5;
        // The size is compared with the bytes left instead of computing pos + blockSize, which
        // cannot overflow: with 10 bytes left, a 20-byte block ends the reading.
        if (blockSize > size - pos)
            break; // so does a block that would run past the end
        const unsigned char* block = data + pos;

        switch (type) {
        case 1: // info: padding at bytes 7 to 10
            // The four padding bytes end at offset 10, so the block needs at least 11 bytes.
            if (blockSize < 11) {
                log("BMFontConfiguration: info block too short in %s", controlFile.c_str());
                return fail();
            }
            _padding.top = block[7];
            _padding.right = block[8];
            _padding.bottom = block[9];
            _padding.left = block[10];
            break;
        case 2: // common: line height first
            if (blockSize < 2) {
                log("BMFontConfiguration: common block too short in %s", controlFile.c_str());
                return fail();
            }
            _commonHeight = readU16(block);
            break;
        case 3: { // pages: the first zero-terminated name
            // The search stays within the block, so a name missing its terminating zero cannot
            // read past the block. The name excludes the zero.
            const void* end = std::memchr(block, 0, blockSize);
            if (!end) {
                log("BMFontConfiguration: page name without its end in %s", controlFile.c_str());
                return fail();
            }
            const std::string name(reinterpret_cast<const char*>(block),
                                   static_cast<size_t>(static_cast<const unsigned char*>(end) - block));
            _atlasName = besideFile(name, controlFile);
            break;
        }
        case 4: // chars: whole 20-byte records
            // A trailing partial record is ignored, so a 45-byte block yields two glyphs. Bytes 18
            // and 19 of each record are not read.
            for (size_t r = 0; r + 20 <= blockSize; r += 20) {
                const unsigned char* p = block + r;
                BMFontDef def;
                // addFontDef drops a 32-bit id of 65536 or more.
                def.charID = readU32(p);
                def.rect = Rect(readU16(p + 4), readU16(p + 6), readU16(p + 8), readU16(p + 10));
                def.xOffset = readS16(p + 12);
                def.yOffset = readS16(p + 14);
                def.xAdvance = readS16(p + 16);
                addFontDef(def);
            }
            break;
        case 5: // kerning pairs: whole 10-byte records
            for (size_t r = 0; r + 10 <= blockSize; r += 10) {
                const unsigned char* p = block + r;
                // Letters are 32-bit here, and addKerning rejects any beyond 16 bits; the amount
                // is signed.
                addKerning(readU32(p), readU32(p + 4), readS16(p + 8));
            }
            break;
        default:
            break;
        }
        // Blocks of unknown type are skipped by their size.
        pos += blockSize;
    }
    return !_characterSet.empty();
}

} // namespace engine
