#include "engine/base/PropertyList.h"

#include <locale.h>
#include <stdlib.h>

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/base/Log.h"

namespace engine {
namespace PropertyList {

namespace {

using tinyxml2::XMLElement;

enum class Outcome { Value, Skipped, Malformed };

std::string_view trimmed(const char* text)
{
    std::string_view s = text ? text : "";
    const char* const space = " \t\r\n";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

// Reads the whole text, less surrounding blanks and a leading '+', as a number: std::errc() when
// it is one, result_out_of_range when it is well formed but out of range, invalid_argument
// otherwise. *digits gets the text read.
template <typename T>
std::errc readNumber(const char* text, T& out, std::string_view* digits = nullptr)
{
    std::string_view s = trimmed(text);
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (digits)
        *digits = s;
    if (s.empty())
        return std::errc::invalid_argument;
    // from_chars ignores the locale, so a decimal comma in the environment cannot misread reals.
    const auto result = std::from_chars(s.data(), s.data() + s.size(), out);
    if (result.ptr != s.data() + s.size())
        return std::errc::invalid_argument;
    return result.ec;
}

template <typename T>
bool parseNumber(const char* text, T& out)
{
    return readNumber(text, out) == std::errc();
}

// Digits beyond the signed 64-bit range (an unsigned value another tool wrote) saturate
// rather than make the whole list unreadable.
bool parseInteger(const char* text, long long& out)
{
    if (parseNumber(text, out))
        return true;
    std::string_view s = trimmed(text);
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        s.remove_prefix(1);
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    out = negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return true;
}

// A real beyond the range of a double saturates to the largest one of its sign, and one too
// small to hold becomes zero of its sign, as integers saturate: one such value must not make
// the whole list unreadable.
bool parseReal(const char* text, double& out)
{
    std::string_view s;
    const std::errc read = readNumber(text, out, &s);
    if (read == std::errc())
        return true;
    if (read != std::errc::result_out_of_range)
        return false;
    // The C library tells which way it is out of range: a huge value or one near zero.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (!cLocale)
        return false;
    const double near = strtod_l(std::string(s).c_str(), nullptr, cLocale);
    if (std::isinf(near))
        out = std::copysign(std::numeric_limits<double>::max(), near);
    else
        out = near; // zero or a subnormal, of the right sign
    return true;
}

// All of an element's text: the parser keeps text split by a comment, or by the end of a
// CDATA section (how "]]>" is written inside one), as several pieces.
std::string allText(const XMLElement* element)
{
    std::string text;
    for (const tinyxml2::XMLNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const tinyxml2::XMLText* piece = child->ToText())
            text += piece->Value();
    }
    return text;
}

Outcome convert(const XMLElement* element, Value& out, Booleans booleans)
{
    const char* name = element->Name();
    if (std::strcmp(name, "string") == 0) {
        out = Value(allText(element));
        return Outcome::Value;
    }
    if (std::strcmp(name, "integer") == 0) {
        long long number = 0;
        if (!parseInteger(allText(element).c_str(), number))
            return Outcome::Malformed;
        out = Value(number);
        return Outcome::Value;
    }
    if (std::strcmp(name, "real") == 0) {
        double number = 0;
        if (!parseReal(allText(element).c_str(), number))
            return Outcome::Malformed;
        out = Value(number);
        return Outcome::Value;
    }
    if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        const bool flag = name[0] == 't';
        out = booleans == Booleans::AsBooleans ? Value(flag) : Value(flag ? 1 : 0);
        return Outcome::Value;
    }
    if (std::strcmp(name, "dict") == 0) {
        ValueMap map;
        for (const XMLElement* keyElement = element->FirstChildElement(); keyElement;) {
            if (std::strcmp(keyElement->Name(), "key") != 0)
                return Outcome::Malformed;
            const XMLElement* valueElement = keyElement->NextSiblingElement();
            if (!valueElement)
                return Outcome::Malformed;
            Value value;
            Outcome outcome = convert(valueElement, value, booleans);
            if (outcome == Outcome::Malformed)
                return outcome;
            if (outcome == Outcome::Value)
                map[allText(keyElement)] = std::move(value);
            keyElement = valueElement->NextSiblingElement();
        }
        out = Value(std::move(map));
        return Outcome::Value;
    }
    if (std::strcmp(name, "array") == 0) {
        ValueVector array;
        for (const XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            Value value;
            Outcome outcome = convert(child, value, booleans);
            if (outcome == Outcome::Malformed)
                return outcome;
            if (outcome == Outcome::Value)
                array.push_back(std::move(value));
        }
        out = Value(std::move(array));
        return Outcome::Value;
    }
    if (std::strcmp(name, "date") == 0 || std::strcmp(name, "data") == 0)
        return Outcome::Skipped;
    return Outcome::Malformed;
}

// The parser drops text made only of white space, so a <string> or <key> holding just that
// (as other tools write them) would read as empty: such text goes to the parser as character
// references, after the line-end normalisation XML asks for.
std::string keepWhiteSpaceText(const char* text, size_t length)
{
    const std::string_view in(text, length);
    std::string out;
    out.reserve(length);
    size_t done = 0;
    for (size_t at = in.find('<'); at != std::string_view::npos; at = in.find('<', at + 1)) {
        size_t open = 0;
        if (in.compare(at, 8, "<string>") == 0)
            open = 8;
        else if (in.compare(at, 5, "<key>") == 0)
            open = 5;
        if (open == 0)
            continue;
        const size_t start = at + open;
        const size_t end = in.find('<', start);
        if (end == std::string_view::npos || end == start)
            continue;
        const std::string_view content = in.substr(start, end - start);
        if (content.find_first_not_of(" \t\r\n") != std::string_view::npos)
            continue;
        out.append(in.substr(done, start - done));
        for (size_t i = 0; i < content.size(); ++i) {
            char c = content[i];
            if (c == '\r') {
                if (i + 1 < content.size() && content[i + 1] == '\n')
                    continue; // CR LF is one line end
                c = '\n';
            }
            out += "&#" + std::to_string(static_cast<int>(c)) + ";";
        }
        done = end;
        at = end - 1;
    }
    out.append(in.substr(done));
    return out;
}

bool holdsZeroByte(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// XML cannot carry a zero byte, even as a reference.
bool holdsUnwritableText(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::STRING:
        return holdsZeroByte(value.asString());
    case Value::Type::MAP:
        for (const auto& entry : value.asValueMap()) {
            if (holdsZeroByte(entry.first) || holdsUnwritableText(entry.second))
                return true;
        }
        return false;
    case Value::Type::VECTOR:
        for (const auto& element : value.asValueVector()) {
            if (holdsUnwritableText(element))
                return true;
        }
        return false;
    default:
        return false;
    }
}

// Containers nested deeper than this, the top one counting as one, are not written: the
// parser refuses documents whose elements nest as deep as its limit, and the document, the
// <plist> element and a value inside the innermost container take four of those levels.
constexpr int kMaxNesting = TINYXML2_MAX_ELEMENT_DEPTH - 4;

// Stops looking one level past the limit, so even a very deep value costs little stack.
bool nestedDeeperThan(const Value& value, int levels)
{
    const Value::Type type = value.getType();
    if (type != Value::Type::MAP && type != Value::Type::VECTOR)
        return false;
    if (levels <= 0)
        return true;
    if (type == Value::Type::MAP) {
        for (const auto& entry : value.asValueMap()) {
            if (nestedDeeperThan(entry.second, levels - 1))
                return true;
        }
        return false;
    }
    for (const auto& element : value.asValueVector()) {
        if (nestedDeeperThan(element, levels - 1))
            return true;
    }
    return false;
}

bool isWritable(const Value& value)
{
    switch (value.getType()) {
    case Value::Type::INTEGER:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::BOOLEAN:
    case Value::Type::STRING:
    case Value::Type::MAP:
    case Value::Type::VECTOR:
        return true;
    default:
        return false;
    }
}

// The parser turns a carriage return into a line feed and drops text made only of white
// space, so those characters go out as character references to read back byte for byte.
class Printer : public tinyxml2::XMLPrinter
{
public:
    void pushExactText(const std::string& text)
    {
        _exact = true;
        _allSpace = !text.empty() && text.find_first_not_of(" \t\n\r") == std::string::npos;
        PushText(text.c_str());
        _exact = false;
    }

protected:
    using XMLPrinter::Write;
    void Write(const char* data, size_t size) override
    {
        if (!_exact) {
            XMLPrinter::Write(data, size);
            return;
        }
        size_t start = 0;
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c != '\r' && !(_allSpace && (c == ' ' || c == '\t' || c == '\n')))
                continue;
            XMLPrinter::Write(data + start, i - start);
            char reference[8];
            const int length = std::snprintf(reference, sizeof(reference), "&#%d;", c);
            XMLPrinter::Write(reference, static_cast<size_t>(length));
            start = i + 1;
        }
        XMLPrinter::Write(data + start, size - start);
    }

private:
    bool _exact = false;
    bool _allSpace = false;
};

void textElement(Printer& printer, const char* name, const std::string& text)
{
    printer.OpenElement(name);
    printer.pushExactText(text);
    printer.CloseElement();
}

void write(Printer& printer, const ValueMap& map);
void write(Printer& printer, const ValueVector& array);

void write(Printer& printer, const Value& value)
{
    switch (value.getType()) {
    case Value::Type::INTEGER:
        textElement(printer, "integer", std::to_string(value.asInt64()));
        break;
    case Value::Type::FLOAT:
        textElement(printer, "real", realText(value.asFloat()));
        break;
    case Value::Type::DOUBLE:
        textElement(printer, "real", realText(value.asDouble()));
        break;
    case Value::Type::BOOLEAN:
        printer.OpenElement(value.asBool() ? "true" : "false");
        printer.CloseElement();
        break;
    case Value::Type::STRING:
        textElement(printer, "string", value.asString());
        break;
    case Value::Type::MAP:
        write(printer, value.asValueMap());
        break;
    case Value::Type::VECTOR:
        write(printer, value.asValueVector());
        break;
    default:
        break;
    }
}

void write(Printer& printer, const ValueMap& map)
{
    // Sorted keys keep the file stable from one save to the next.
    std::vector<const ValueMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) {
        if (isWritable(entry.second))
            entries.push_back(&entry);
    }
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });

    printer.OpenElement("dict");
    for (const auto* entry : entries) {
        textElement(printer, "key", entry->first);
        write(printer, entry->second);
    }
    printer.CloseElement();
}

void write(Printer& printer, const ValueVector& array)
{
    printer.OpenElement("array");
    for (const auto& value : array)
        write(printer, value);
    printer.CloseElement();
}

template <typename Top>
std::string serializeTop(const Top& top)
{
    Printer printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.PushUnknown("DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"");
    printer.OpenElement("plist");
    printer.PushAttribute("version", "1.0");
    write(printer, top);
    printer.CloseElement();
    return std::string(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
}

template <typename T>
std::string shortestText(T number)
{
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof(buf), number);
    return std::string(buf, result.ptr);
}

} // namespace

std::string realText(float number)
{
    return shortestText(number);
}

std::string realText(double number)
{
    return shortestText(number);
}

bool parse(const char* text, size_t length, Value& out, Booleans booleans)
{
    out = Value();
    if (!text || length == 0)
        return false;
    const std::string kept = keepWhiteSpaceText(text, length);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(kept.data(), kept.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const XMLElement* root = doc.RootElement();
    if (!root)
        return false;
    const XMLElement* top = root;
    if (std::strcmp(root->Name(), "plist") == 0) {
        top = root->FirstChildElement();
        if (!top || top->NextSiblingElement())
            return false;
    }
    Value value;
    if (convert(top, value, booleans) != Outcome::Value)
        return false;
    out = std::move(value);
    return true;
}

int maxNesting()
{
    return kMaxNesting;
}

std::string serialize(const ValueMap& dict)
{
    for (const auto& entry : dict) {
        if (isWritable(entry.second) && nestedDeeperThan(entry.second, kMaxNesting - 1)) {
            log("property list not written: containers nest deeper than %d", kMaxNesting);
            return std::string();
        }
    }
    for (const auto& entry : dict) {
        if (isWritable(entry.second) && (holdsZeroByte(entry.first) || holdsUnwritableText(entry.second))) {
            log("property list not written: a string holds a zero byte");
            return std::string();
        }
    }
    return serializeTop(dict);
}

std::string serialize(const ValueVector& array)
{
    for (const auto& element : array) {
        if (nestedDeeperThan(element, kMaxNesting - 1)) {
            log("property list not written: containers nest deeper than %d", kMaxNesting);
            return std::string();
        }
    }
    for (const auto& element : array) {
        if (holdsUnwritableText(element)) {
            log("property list not written: a string holds a zero byte");
            return std::string();
        }
    }
    return serializeTop(array);
}

} // namespace PropertyList
} // namespace engine
