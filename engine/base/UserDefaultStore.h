#pragma once

#include <optional>
#include <string>

#include "engine/base/Value.h"

namespace engine {

// The per-user settings store under UserDefault: a typed map kept in memory and saved as an XML
// property list. Saving replaces the file atomically, so a crash leaves the old or the new file.
// Reads convert across types: a number read as a bool is true when non-zero; "YES", "true" or a
// leading non-zero integer reads as true; a string read as a number takes its leading number.
// A number that is not finite (or, read as a float, beyond a float's range) is no value: the
// caller's default stands, and a log line says which key held it.
class UserDefaultStore
{
public:
    // Settings are a few kilobytes; a file larger than this is not read, but taken as damaged,
    // so none larger is ever written either.
    static constexpr long long kMaxFileBytes = 1 << 20;

    // Loads the file at path. A missing file is an empty store; a damaged or oversized one is
    // moved aside (and logged) so that the next save cannot silently replace it. One this user
    // may not read is not damaged: it is left where it is, logged, and never saved over (see
    // unreadable()). Stored reals that are not finite are dropped (logged).
    explicit UserDefaultStore(std::string path);

    const std::string& getPath() const { return _path; }

    bool contains(const std::string& key) const { return _values.count(key) != 0; }
    // Whether the key holds a boolean, number or string (what the getters read).
    bool containsScalar(const std::string& key) const;
    std::optional<bool> getBool(const std::string& key) const;
    std::optional<int> getInt(const std::string& key) const;
    std::optional<float> getFloat(const std::string& key) const;
    std::optional<double> getDouble(const std::string& key) const;
    std::optional<std::string> getString(const std::string& key) const;

    // Stores a BOOLEAN, INTEGER, FLOAT, DOUBLE or STRING value; other kinds are ignored.
    // Returns whether the stored value changed.
    bool set(const std::string& key, const Value& value);
    // Forgets the key; returns whether it was there.
    bool erase(const std::string& key);

    // Why the file at the path could not be read at start and is kept from saves (with what to
    // do); empty when it was read or was not there.
    const std::string& unreadable() const { return _unreadable; }

    bool isDirty() const { return _dirty; }
    // The values the last flush left out, named ("'A', 'B'") when it wrote the rest; else empty.
    const std::string& leftOut() const { return _leftOut; }
    // Writes the values when anything changed since the last save. False when the file could
    // not be written (the values stay pending), or would be larger than kMaxFileBytes: then the
    // values that make it so, the largest first, are left out and stay pending, and the rest is
    // written - logged, or with error given, its reason put there instead.
    bool flush(std::string* error = nullptr);

    // Leading-number parsing of text, independent of the C locale: leading blanks and a sign,
    // then digits ("12abc" gives 12, "abc" gives 0). Out-of-range integers are clamped.
    static int leadingInt(const char* text);
    static double leadingDouble(const char* text);

private:
    void load();
    // The values as a file of at most kMaxFileBytes, the largest left out (named in *leftOut)
    // until it fits; empty when nothing does.
    std::string serializeWithin(std::string* leftOut) const;

    std::string _path;
    ValueMap _values;
    bool _dirty = false;
    // Cleared when a damaged file could not be moved aside: saving would destroy it.
    bool _canSave = true;
    std::string _unreadable;
    std::string _leftOut;
};

} // namespace engine
