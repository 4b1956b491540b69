/*
 * Keeps settings as a string-keyed map of Values read from a property-list file and written back
 * on flush. The constructor runs load once. load reads the file up to kMaxFileBytes, parses it and
 * drops reals that are not finite. A damaged file is moved aside, and a file that cannot be read
 * blocks every later save. Getters look the key up through findScalar and convert across kinds;
 * set and erase mark the map dirty only when it really changes. flush serializes the map and, when
 * the text is over the cap, asks serializeWithin to drop the largest entries until it fits,
 * leaving them pending.
 */
#include "engine/base/UserDefaultStore.h"

#include <locale.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "engine/base/AtomicFile.h"
#include "engine/base/Log.h"
#include "engine/base/PropertyList.h"
#include "engine/base/RegularFile.h"

namespace engine {

namespace {

// Scalars are the kinds that set stores and the getters read; BYTE and the three container kinds
// are not among them.
bool isScalar(Value::Type type)
{
    switch (type) {
    case Value::Type::BOOLEAN:
    case Value::Type::INTEGER:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE:
    case Value::Type::STRING:
        return true;
    default:
        return false;
    }
}

// Equal only within one kind: an INTEGER 1 and a DOUBLE 1.0 differ, so setting one over the other
// counts as a change.
bool sameValue(const Value& a, const Value& b)
{
    if (a.getType() != b.getType())
        return false;
    switch (a.getType()) {
    case Value::Type::BOOLEAN:
        return a.asBool() == b.asBool();
    case Value::Type::INTEGER:
        return a.asInt() == b.asInt();
    case Value::Type::FLOAT:
        return a.asFloat() == b.asFloat();
    case Value::Type::DOUBLE:
        return a.asDouble() == b.asDouble();
    case Value::Type::STRING:
        return a.asString() == b.asString();
    default:
        return false;
    }
}

// Null both for an absent key and for a key that holds a container, so every getter treats a
// container as absent.
const Value* findScalar(const ValueMap& values, const std::string& key)
{
    auto it = values.find(key);
    if (it == values.end() || !isScalar(it->second.getType()))
        return nullptr;
    return &it->second;
}

bool isReal(const Value& value)
{
    return value.getType() == Value::Type::FLOAT || value.getType() == Value::Type::DOUBLE;
}

void logNotANumber(const std::string& key, double value)
{
    log("settings: '%s' holds %g, which is not a usable number; dropped", key.c_str(), value);
}

} // namespace

// strtoll skips leading white space, takes a sign and digits, and stops at the first other
// character; the result is then clamped, so "99999999999" gives INT_MAX and "-7x" gives -7.
int UserDefaultStore::leadingInt(const char* text)
{
    if (!text)
        return 0;
    errno = 0;
    const long long number = std::strtoll(text, nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

double UserDefaultStore::leadingDouble(const char* text)
{
    if (!text)
        return 0.0;
    // The C locale's decimal point, whatever the process locale says.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // newlocale runs once, on the first call; only if it failed does parsing fall back to strtod
    // under the process locale.
    return cLocale ? strtod_l(text, nullptr, cLocale) : std::strtod(text, nullptr);
}

UserDefaultStore::UserDefaultStore(std::string path)
    : _path(std::move(path))
{
    // All reading happens here; every failure in load leaves an empty store instead of throwing.
    load();
}

void UserDefaultStore::load()
{
    // The sweep runs before the stat, so it also happens when the settings file itself is absent.
    if (!_path.empty())
        removeStaleTemporaries(_path);
    struct stat st;
    // Any stat failure, not only a missing file, gives an empty store that may still be saved.
    if (_path.empty() || ::stat(_path.c_str(), &st) != 0)
        return; // a fresh install

    // A file far larger than any settings is not read whole (nor parsed): it is damaged. So is
    // anything but a regular file, which is not even opened in a way that could wait.
    std::string text;
    const RegularFileRead read = readRegularFile(_path, static_cast<size_t>(kMaxFileBytes), &text);
    const bool oversized = read == RegularFileRead::TooLarge;
    // A denied read sets _unreadable, and flush checks that before anything else, so the file is
    // never overwritten this run.
    if (read == RegularFileRead::Denied) {
        // Not damaged: the progress in it may be whole. It stays where it is, and no save may
        // replace it with the empty settings this run starts from.
        const int why = errno;
        _canSave = false;
        _unreadable = "the settings file '" + _path + "' cannot be read (" + std::strerror(why)
                      + "); it is left as it is and nothing is saved over it. Make it yours and readable (chmod "
                        "600 '"
                      + _path + "') and start the game again to play on with your progress";
        log("%s", _unreadable.c_str());
        return;
    }

    // Empty text, a parse error or a root that is not a map all fall through to the damaged-file
    // path below, so even an empty file is moved aside.
    Value root;
    if (!text.empty() && PropertyList::parse(text.data(), text.size(), root, PropertyList::Booleans::AsBooleans)
        && root.getType() == Value::Type::MAP) {
        // The parsed map is moved out of the root instead of being copied.
        _values = std::move(root.asValueMap());
        for (auto it = _values.begin(); it != _values.end();) {
            // Only FLOAT and DOUBLE entries are checked here, and asDouble widens a float, so a
            // float infinity is caught too; a string such as "nan" is kept and is rejected only
            // when getDouble reads it.
            if (isReal(it->second) && !std::isfinite(it->second.asDouble())) {
                logNotANumber(it->first, it->second.asDouble());
                it = _values.erase(it);
                _dirty = true; // the next save leaves it out
            } else {
                ++it;
            }
        }
        return;
    }
    // Only the log differs: an oversized file then goes aside exactly like a damaged one.
    if (oversized)
        log("user defaults file '%s' is larger than %lld bytes, more than settings ever are", _path.c_str(),
            kMaxFileBytes);

    // Keep the damaged file for inspection under a name no later save will touch.
    std::string aside = _path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // Probes for an unused name: at time T it tries path.corrupt-T first, then path.corrupt-T-1,
    // -2 and so on until access finds nothing there.
    for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n)
        aside = _path + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr))) + "-"
                + std::to_string(n);
    // Once the file is renamed the path is free, so the first save creates a new file there.
    if (::rename(_path.c_str(), aside.c_str()) == 0) {
        log("user defaults file '%s' is damaged; moved aside to '%s', starting empty", _path.c_str(), aside.c_str());
    } else {
        // Here _unreadable stays empty, so flush reports "no usable settings file".
        _canSave = false;
        log("user defaults file '%s' is damaged and cannot be moved aside (%s); settings will not be saved",
            _path.c_str(), std::strerror(errno));
    }
}

// Strings skip leading blanks; "yes" or "true" in any case read true, and anything else reads true
// only when its leading integer is non-zero, so " 2x" is true while "no" and "0.5" are false.
// INTEGER and reals read true when non-zero, through asDouble.
std::optional<bool> UserDefaultStore::getBool(const std::string& key) const
{
    const Value* value = findScalar(_values, key);
    if (!value)
        return std::nullopt;
    switch (value->getType()) {
    case Value::Type::STRING: {
        const std::string text = value->asString();
        const char* start = text.c_str() + std::strspn(text.c_str(), " \t\r\n");
        if (strcasecmp(start, "yes") == 0 || strcasecmp(start, "true") == 0)
            return true;
        return leadingInt(start) != 0;
    }
    case Value::Type::BOOLEAN:
        return value->asBool();
    default:
        return value->asDouble() != 0.0;
    }
}

// Strings go through leadingInt ("12abc" gives 12); every other scalar goes through Value::asInt,
// so a bool gives 1 or 0 and a 64-bit integer is clamped to the int range.
std::optional<int> UserDefaultStore::getInt(const std::string& key) const
{
    const Value* value = findScalar(_values, key);
    if (!value)
        return std::nullopt;
    if (value->getType() == Value::Type::STRING)
        return leadingInt(value->asString().c_str());
    return value->asInt(); // reals truncate toward zero, saturated
}

// Reading through getDouble gives strings and non-finite values the same handling; a finite double
// beyond FLT_MAX, such as 1e39, is rejected rather than becoming an infinite float.
std::optional<float> UserDefaultStore::getFloat(const std::string& key) const
{
    std::optional<double> number = getDouble(key);
    if (!number)
        return std::nullopt;
    if (std::fabs(*number) > FLT_MAX) {
        logNotANumber(key, *number);
        return std::nullopt;
    }
    return static_cast<float>(*number);
}

// Strings take their leading number through leadingDouble ("3.5 apples" gives 3.5); other scalars
// use asDouble, so a bool gives 1.0 or 0.0.
std::optional<double> UserDefaultStore::getDouble(const std::string& key) const
{
    const Value* value = findScalar(_values, key);
    if (!value)
        return std::nullopt;
    const double number =
        value->getType() == Value::Type::STRING ? leadingDouble(value->asString().c_str()) : value->asDouble();
    // Text may read as "nan" or "inf"; a set() may have stored one.
    if (!std::isfinite(number)) {
        logNotANumber(key, number);
        return std::nullopt;
    }
    return number;
}

// Bools become "1" or "0", not the "true" or "false" of Value::asString, and reals go through
// PropertyList::realText instead of fixed-point text; integers keep asString's decimal form.
std::optional<std::string> UserDefaultStore::getString(const std::string& key) const
{
    const Value* value = findScalar(_values, key);
    if (!value)
        return std::nullopt;
    switch (value->getType()) {
    case Value::Type::BOOLEAN:
        return std::string(value->asBool() ? "1" : "0");
    case Value::Type::FLOAT:
        return PropertyList::realText(value->asFloat());
    case Value::Type::DOUBLE:
        return PropertyList::realText(value->asDouble());
    default:
        return value->asString();
    }
}

// Returns false both for a kind other than a scalar and for an unchanged value; skipping an
// unchanged value keeps _dirty clear, so a later flush writes nothing.
bool UserDefaultStore::set(const std::string& key, const Value& value)
{
    if (!isScalar(value.getType()))
        return false;
    auto it = _values.find(key);
    if (it != _values.end() && sameValue(it->second, value))
        return false;
    _values[key] = value;
    _dirty = true;
    return true;
}

bool UserDefaultStore::containsScalar(const std::string& key) const
{
    return findScalar(_values, key) != nullptr;
}

// Removes a key of any kind, containers included, even though the getters never read containers.
bool UserDefaultStore::erase(const std::string& key)
{
    if (_values.erase(key) == 0)
        return false;
    _dirty = true;
    return true;
}

// _leftOut is cleared first, so a call that writes nothing or fails reports no names from an
// earlier call. The unreadable case is tested before _canSave so that its message names the
// permission problem.
bool UserDefaultStore::flush(std::string* error)
{
    _leftOut.clear();
    if (!_dirty)
        return true;
    if (!_unreadable.empty()) {
        if (error)
            *error = "'" + _path + "' could not be read at start and is not saved over";
        else
            log("user defaults not saved: '%s' could not be read at start and is not saved over", _path.c_str());
        return false;
    }
    if (!_canSave || _path.empty()) {
        if (error)
            *error = "no usable settings file";
        else
            log("user defaults not saved: no usable file");
        return false;
    }
    // An empty result counts as failure, and the values stay dirty.
    std::string text = PropertyList::serialize(_values);
    if (text.empty()) {
        if (error)
            *error = "the settings could not be written out";
        return false;
    }
    // A file the next start would not read back would lose everything in it: the values that
    // make it too large (the largest first) are left out and stay pending, and the rest is saved.
    std::string leftOut;
    // Compared as long long because kMaxFileBytes is signed.
    if (static_cast<long long>(text.size()) > kMaxFileBytes) {
        const size_t whole = text.size();
        text = serializeWithin(&leftOut);
        const std::string reason = "the settings would take " + std::to_string(whole) + " bytes, more than the "
                                   + std::to_string(kMaxFileBytes) + " bytes read back at start; " + leftOut
                                   + (text.empty() ? " and '" + _path + "' is kept as it was" : " left out");
        if (error)
            *error = reason;
        else
            log("user defaults not saved: %s", reason.c_str());
        if (text.empty())
            return false;
    }
    // The overload is picked by whether the caller asked for error text; after a failed write
    // _dirty stays set, so a later flush tries again.
    if (error ? !writeFileAtomically(_path, text.data(), text.size(), error)
              : !writeFileAtomically(_path, text.data(), text.size()))
        return false;
    // After a partial write the store stays dirty and returns false even though the file was
    // written, so the next flush tries the left-out values again.
    _dirty = !leftOut.empty();
    _leftOut = leftOut;
    return leftOut.empty();
}

// An entry's share is its one-entry file minus the empty-map frame: with a 200-byte frame and a
// 1,200-byte file for the entry alone, the share is 1,000. The total starts from one frame plus
// every share.
std::string UserDefaultStore::serializeWithin(std::string* leftOut) const
{
    // Each entry's share of the file, from the file it would make alone.
    const size_t frame = PropertyList::serialize(ValueMap()).size();
    std::vector<std::pair<size_t, const std::string*>> shares;
    size_t total = frame;
    for (const auto& entry : _values) {
        const size_t alone = PropertyList::serialize(ValueMap{{entry.first, entry.second}}).size();
        const size_t share = alone > frame ? alone - frame : 0;
        shares.emplace_back(share, &entry.first);
        total += share;
    }
    // Largest first: with shares of 600 KB, 500 KB and 10 KB against the 1,048,576-byte cap,
    // dropping the 600 KB entry brings the estimate to about 510 KB, which fits.
    std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Entries are dropped from a copy, so _values keeps the left-out ones pending for a later
    // flush.
    ValueMap kept = _values;
    std::string text;
    size_t next = 0;
    do {
        // Shares are estimates: drop until they fit, then check the text itself.
        while (next < shares.size() && total > static_cast<size_t>(kMaxFileBytes)) {
            total -= shares[next].first;
            kept.erase(*shares[next].second);
            *leftOut += (leftOut->empty() ? "'" : ", '") + *shares[next].second + "'";
            ++next;
        }
        text = PropertyList::serialize(kept);
        // From here total is the real text size; when the estimates came in too low, the loop
        // drops more shares, and it stops once the text fits or no shares are left.
        total = text.size();
    } while (total > static_cast<size_t>(kMaxFileBytes) && next < shares.size());
    // Empty when even after every drop the text is still over the cap, and flush then keeps the
    // old file.
    return total > static_cast<size_t>(kMaxFileBytes) ? std::string() : text;
}

} // namespace engine
