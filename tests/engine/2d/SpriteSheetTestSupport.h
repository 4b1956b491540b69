#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/engine/base/FileTestSupport.h"

// Sprite-sheet property lists written as XML for the sheet and sprite tests.
namespace sheet_test {

// One key and its value already written as a property-list element ("<real>2</real>").
using Entry = std::pair<std::string, std::string>;

inline std::string str(const std::string& s) { return "<string>" + s + "</string>"; }
inline std::string real(float v) { return "<real>" + std::to_string(v) + "</real>"; }
inline std::string integer(int v) { return "<integer>" + std::to_string(v) + "</integer>"; }
inline std::string boolean(bool v) { return v ? "<true/>" : "<false/>"; }

inline std::string dict(const std::vector<Entry>& entries)
{
    std::string out = "<dict>";
    for (const Entry& e : entries)
        out += "<key>" + e.first + "</key>" + e.second;
    return out + "</dict>";
}

inline std::string array(const std::vector<std::string>& items)
{
    std::string out = "<array>";
    for (const std::string& item : items)
        out += item;
    return out + "</array>";
}

inline std::string plist(const std::string& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + root + "</plist>\n";
}

// A whole sheet: frames by name, and metadata when `metadata` is not empty.
inline std::string sheet(const std::vector<Entry>& frames, const std::vector<Entry>& metadata = {})
{
    std::vector<Entry> root{{"frames", dict(frames)}};
    if (!metadata.empty())
        root.push_back({"metadata", dict(metadata)});
    return plist(dict(root));
}

// A frame dictionary in format 2 (format 1 without "rotated").
inline std::string frame2(const std::string& rect, const std::string& offset, const std::string& sourceSize,
                          bool rotated)
{
    return dict({{"frame", str(rect)}, {"offset", str(offset)}, {"sourceSize", str(sourceSize)},
                 {"rotated", boolean(rotated)}});
}

} // namespace sheet_test
