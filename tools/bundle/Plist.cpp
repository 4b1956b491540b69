/*
 * Serialises a Plist value tree into XML property-list text. The factory functions set the kind
 * and its one payload field, and set and add grow dictionaries and arrays. toXml writes the header
 * and root element, then write recurses through the children, indenting one tab per nesting level.
 */
#include "tools/bundle/Plist.h"

#include <cstdio>
#include <cstdlib>

namespace bundle {

namespace {

// Escapes only '&', '<' and '>'. Every other byte, including multibyte UTF-8 sequences, passes
// through unchanged, which is enough for element text.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Tries 1 to 17 significant digits and keeps the first that strtod reads back exactly: 0.1 stops
// at "0.1". A value that never compares equal, such as NaN, falls through, and the 17-digit text
// is kept.
std::string formatReal(double value)
{
    // Shortest text that reads back to the same double, so files stay small and exact.
    char buffer[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

} // namespace

Plist Plist::string(std::string text)
{
    Plist p(Kind::STRING);
    p._text = std::move(text);
    return p;
}

Plist Plist::integer(int64_t value)
{
    Plist p(Kind::INTEGER);
    p._integer = value;
    return p;
}

Plist Plist::real(double value)
{
    Plist p(Kind::REAL);
    p._real = value;
    return p;
}

Plist Plist::boolean(bool value)
{
    Plist p(Kind::BOOLEAN);
    p._boolean = value;
    return p;
}

// Linear scan over the entries. A replaced key keeps its original position, so output order is
// always first-insertion order.
Plist& Plist::set(const std::string& key, Plist value)
{
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return *this;
        }
    }
    _entries.emplace_back(key, std::move(value));
    return *this;
}

Plist& Plist::add(Plist value)
{
    _items.push_back(std::move(value));
    return *this;
}

// Dictionary keys sit one tab deeper than their dict tag, with the value at that same depth. Empty
// dictionaries and arrays become self-closing tags.
void Plist::write(std::string& out, int depth) const
{
    const std::string indent(static_cast<size_t>(depth), '\t');
    switch (_kind) {
    case Kind::DICT:
        if (_entries.empty()) {
            out += indent + "<dict/>\n";
            break;
        }
        out += indent + "<dict>\n";
        for (const auto& entry : _entries) {
            out += indent + "\t<key>" + escape(entry.first) + "</key>\n";
            entry.second.write(out, depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    case Kind::ARRAY:
        if (_items.empty()) {
            out += indent + "<array/>\n";
            break;
        }
        out += indent + "<array>\n";
        for (const auto& item : _items)
            item.write(out, depth + 1);
        out += indent + "</array>\n";
        break;
    case Kind::STRING:
        out += indent + "<string>" + escape(_text) + "</string>\n";
        break;
    case Kind::INTEGER:
        out += indent + "<integer>" + std::to_string(_integer) + "</integer>\n";
        break;
    case Kind::REAL:
        out += indent + "<real>" + formatReal(_real) + "</real>\n";
        break;
    case Kind::BOOLEAN:
        out += indent + (_boolean ? "<true/>\n" : "<false/>\n");
        break;
    }
}

std::string Plist::toXml() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    // The root value starts at depth 0, so it has no indentation inside the plist element.
    write(out, 0);
    out += "</plist>\n";
    return out;
}

} // namespace bundle
