#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bundle {

// A property-list value for writing: dictionaries keep the order their keys were added in,
// so the same data always gives the same bytes.
class Plist
{
public:
    enum class Kind
    {
        DICT,
        ARRAY,
        STRING,
        INTEGER,
        REAL,
        BOOLEAN,
    };

    static Plist dict() { return Plist(Kind::DICT); }
    static Plist array() { return Plist(Kind::ARRAY); }
    static Plist string(std::string text);
    static Plist integer(int64_t value);
    static Plist real(double value);
    static Plist boolean(bool value);

    // Dictionaries: adds (or replaces) a key; returns this dictionary for chaining.
    Plist& set(const std::string& key, Plist value);
    Plist& set(const std::string& key, const char* text) { return set(key, string(text)); }
    Plist& set(const std::string& key, const std::string& text) { return set(key, string(text)); }
    // Arrays: appends.
    Plist& add(Plist value);

    Kind kind() const { return _kind; }
    const std::vector<std::pair<std::string, Plist>>& entries() const { return _entries; }
    const std::vector<Plist>& items() const { return _items; }

    // The whole document: XML declaration, doctype and a plist root holding this value.
    std::string toXml() const;

private:
    explicit Plist(Kind kind) : _kind(kind) {}
    void write(std::string& out, int depth) const;

    Kind _kind;
    std::string _text;
    int64_t _integer = 0;
    double _real = 0;
    bool _boolean = false;
    std::vector<std::pair<std::string, Plist>> _entries;
    std::vector<Plist> _items;
};

} // namespace bundle
