#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"

namespace engine {

// One character of a bitmap font: its rectangle in the page image (pixels) and how it sits
// on the line.
struct BMFontDef
{
    unsigned int charID = 0;
    Rect rect;
    short xOffset = 0;
    short yOffset = 0;
    short xAdvance = 0;
};

struct BMFontPadding
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A parsed bitmap-font description (".fnt", text or binary): character rectangles, line
// height, padding, page image and kerning pairs. Parsed configurations are cached by the file
// name as given. Letters are 16-bit in the atlas, so characters and kerning pairs with ids of
// 0x10000 and above are skipped rather than folded onto other letters.
class BMFontConfiguration : public Ref
{
public:
    // The cached configuration for the name, else a new one parsed and cached; null when the
    // file cannot be read or defines no characters.
    static BMFontConfiguration* create(const std::string& fntFile);
    // Releases every cached configuration (the director's purge).
    static void removeCache();

    BMFontConfiguration() = default;
    ~BMFontConfiguration() override;

    bool initWithFNTfile(const std::string& fntFile);
    // Reads the whole file and parses it; false when it cannot be read or defines no characters.
    bool parseConfigFile(const std::string& controlFile);
    // Parses file contents, text or binary; the page image resolves next to `controlFile`.
    // False for malformed data or no characters.
    bool parseConfigData(const unsigned char* data, size_t size, const std::string& controlFile);
    bool parseBinaryConfigFile(const unsigned char* data, size_t size, const std::string& controlFile);
    bool parseTextConfigFile(const unsigned char* data, size_t size, const std::string& controlFile);

    std::string getDescription() const;

    // Definitions in the order the file gave them.
    const std::vector<BMFontDef>& getFontDefs() const { return _fontDefs; }
    const BMFontDef* getFontDef(unsigned int charID) const;
    const std::set<unsigned int>& getCharacterSet() const { return _characterSet; }
    int getCommonHeight() const { return _commonHeight; }
    const BMFontPadding& getPadding() const { return _padding; }
    const std::string& getAtlasName() const { return _atlasName; }
    void setAtlasName(const std::string& atlasName) { _atlasName = atlasName; }
    // The amount for the pair, 0 when it has none.
    int getKerningAmount(unsigned short first, unsigned short second) const;
    size_t getKerningCount() const { return _kerning.size(); }

private:
    void addFontDef(const BMFontDef& def);
    void addKerning(long long first, long long second, int amount);

    std::vector<BMFontDef> _fontDefs;
    std::unordered_map<unsigned int, size_t> _fontDefIndex;
    int _commonHeight = 0;
    BMFontPadding _padding;
    std::string _atlasName;
    std::unordered_map<uint32_t, int> _kerning; // (first << 16) | second, both 16-bit
    std::set<unsigned int> _characterSet;
};

} // namespace engine
