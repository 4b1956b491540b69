/*
 * Implements Value, a tagged variant: scalars live in the _field union or in _string, and each
 * container kind sits behind its own heap pointer. Copy and move assignment read everything they
 * need from the source before freeing any old storage, because the source may be an element of a
 * container this value owns. releaseContainers frees only the containers that do not match _type;
 * clear and the destructor first set NONE so that it frees all of them. The as* conversions never
 * fail: they clamp, truncate or fall back to zero, an empty result or true.
 */
#include "engine/base/Value.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace engine {

// Built by the default constructor, so its type is NONE.
const Value Value::Null;

namespace {

// Const accessors return these when no container is held, so the reference they give is never
// dangling.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;
const ValueMapIntKey kEmptyIntKeyMap;

// Truncation toward zero, saturated: a property list may hold any real, and an
// out-of-range float-to-int conversion is undefined.
int truncateToInt(double v)
{
    // NaN gives 0; INT_MAX converts exactly to 2147483647.0, so 3e9 gives INT_MAX, while -2.5
    // truncates to -2.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// atoi's reading (blanks, sign, leading digits, 0 when none) without its undefined overflow.
int parseInt(const std::string& text)
{
    // Where long is 64 bits the clamp does the limiting ("5000000000" gives INT_MAX); where it is
    // 32 bits strtol has already saturated.
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// Fixed notation, never an exponent; a 64-byte buffer is tried first, and snprintf returns the
// full length it needed either way.
std::string formatFixed(double v, int digits)
{
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    // A negative count is an output error, which gives an empty string.
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    // Huge magnitudes print several hundred digits before the point.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    // The second call writes n characters plus the terminator into n + 1 bytes; the resize then
    // trims the terminator away.
    std::snprintf(&out[0], out.size(), "%.*f", digits, v);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The copy is made before the old container goes: `source` may live inside it.
template <typename Container>
void replaceWithCopy(Container*& slot, const Container* source)
{
    // A null source gives an empty container, so a container-typed value with no pointer copies as
    // an empty container.
    Container* copy = source ? new Container(*source) : new Container();
    Container* old = slot;
    slot = copy;
    delete old;
}

} // namespace

// Every other constructor delegates here, so all three container pointers start null and the union
// starts zeroed through its double member.
Value::Value()
    : _string()
    , _vectorData(nullptr)
    , _mapData(nullptr)
    , _intKeyMapData(nullptr)
    , _type(Type::NONE)
{
    _field.doubleVal = 0.0;
}

Value::Value(unsigned char v)
    : Value()
{
    _field.byteVal = v;
    _type = Type::BYTE;
}

Value::Value(int v)
    : Value()
{
    _field.intVal = v;
    _type = Type::INTEGER;
}

// int and long long share intVal, a long long, so INTEGER carries the full 64 bits.
Value::Value(long long v)
    : Value()
{
    _field.intVal = v;
    _type = Type::INTEGER;
}

Value::Value(float v)
    : Value()
{
    _field.floatVal = v;
    _type = Type::FLOAT;
}

Value::Value(double v)
    : Value()
{
    _field.doubleVal = v;
    _type = Type::DOUBLE;
}

Value::Value(bool v)
    : Value()
{
    _field.boolVal = v;
    _type = Type::BOOLEAN;
}

Value::Value(const char* v)
    : Value()
{
    // A null pointer gives an empty string rather than undefined behaviour.
    _string = v ? v : "";
    _type = Type::STRING;
}

Value::Value(const std::string& v)
    : Value()
{
    _string = v;
    _type = Type::STRING;
}

Value::Value(std::string&& v)
    : Value()
{
    _string = std::move(v);
    _type = Type::STRING;
}

Value::Value(const ValueVector& v)
    : Value()
{
    // Each container constructor owns a fresh heap copy, which clear frees through
    // releaseContainers.
    _vectorData = new ValueVector(v);
    _type = Type::VECTOR;
}

Value::Value(ValueVector&& v)
    : Value()
{
    _vectorData = new ValueVector(std::move(v));
    _type = Type::VECTOR;
}

Value::Value(const ValueMap& v)
    : Value()
{
    _mapData = new ValueMap(v);
    _type = Type::MAP;
}

Value::Value(ValueMap&& v)
    : Value()
{
    _mapData = new ValueMap(std::move(v));
    _type = Type::MAP;
}

Value::Value(const ValueMapIntKey& v)
    : Value()
{
    _intKeyMapData = new ValueMapIntKey(v);
    _type = Type::INT_KEY_MAP;
}

Value::Value(ValueMapIntKey&& v)
    : Value()
{
    _intKeyMapData = new ValueMapIntKey(std::move(v));
    _type = Type::INT_KEY_MAP;
}

// Copying through operator= reuses its aliasing-aware order.
Value::Value(const Value& other)
    : Value()
{
    *this = other;
}

Value::Value(Value&& other) noexcept
    : Value()
{
    *this = std::move(other);
}

Value::~Value()
{
    clear();
}

// `other` may be an element of one of this value's containers, so everything is read
// from it before anything of ours is freed.
Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;

    const Type type = other._type;
    switch (type)
    {
    case Type::BYTE:
    case Type::INTEGER:
    case Type::FLOAT:
    case Type::DOUBLE:
    case Type::BOOLEAN:
        // Copying the whole union copies whichever member is active.
        _field = other._field;
        break;
    case Type::STRING:
        _string = other._string;
        break;
    case Type::VECTOR:
        replaceWithCopy(_vectorData, other._vectorData);
        break;
    case Type::MAP:
        replaceWithCopy(_mapData, other._mapData);
        break;
    case Type::INT_KEY_MAP:
        replaceWithCopy(_intKeyMapData, other._intKeyMapData);
        break;
    case Type::NONE:
        break;
    }
    // _type must be set before releaseContainers, which keeps only the container matching it: a
    // STRING assigned over a MAP sets STRING, and then the map is freed.
    _type = type;
    // `other` is not touched past this point: storage of the previous kind can go.
    releaseContainers();
    if (type != Type::STRING)
        _string.clear();
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this == &other)
        return *this;

    // Take everything out of `other` first; freeing our old containers may free `other`.
    const Type type = other._type;
    // The source's state is copied into locals, and the source is left as NONE with no containers,
    // so its destructor frees nothing.
    const auto field = other._field;
    std::string text;
    if (type == Type::STRING)
        text = std::move(other._string);
    ValueVector* vec = other._vectorData;
    ValueMap* map = other._mapData;
    ValueMapIntKey* intKeyMap = other._intKeyMapData;
    other._vectorData = nullptr;
    other._mapData = nullptr;
    other._intKeyMapData = nullptr;
    other._field.doubleVal = 0.0;
    other._string.clear();
    other._type = Type::NONE;

    // Our old containers are detached now but deleted only at the end, after this value holds its
    // new state.
    ValueVector* oldVec = _vectorData;
    ValueMap* oldMap = _mapData;
    ValueMapIntKey* oldIntKeyMap = _intKeyMapData;
    _vectorData = nullptr;
    _mapData = nullptr;
    _intKeyMapData = nullptr;

    _type = type;
    _field = field;
    _string = std::move(text);
    switch (type)
    {
    case Type::VECTOR:
        // A container-typed source with a null pointer leaves this value holding an empty
        // container, never a null one.
        _vectorData = vec ? vec : new ValueVector();
        vec = nullptr;
        break;
    case Type::MAP:
        _mapData = map ? map : new ValueMap();
        map = nullptr;
        break;
    case Type::INT_KEY_MAP:
        _intKeyMapData = intKeyMap ? intKeyMap : new ValueMapIntKey();
        intKeyMap = nullptr;
        break;
    default:
        break;
    }

    // vec, map and intKeyMap still hold only the source containers that did not match its type;
    // the one taken over was nulled above.
    delete vec;
    delete map;
    delete intKeyMap;
    delete oldVec;
    delete oldMap;
    delete oldIntKeyMap;
    return *this;
}

int Value::asInt() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1 : 0;
    case Type::INTEGER:
        // Clamped to the int range, so 5e9 gives INT_MAX.
        return static_cast<int>(std::clamp<long long>(_field.intVal, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
    case Type::FLOAT:
        return truncateToInt(_field.floatVal);
    case Type::DOUBLE:
        return truncateToInt(_field.doubleVal);
    case Type::STRING:
        return parseInt(_string);
    default:
        return 0;
    }
}

long long Value::asInt64() const
{
    // Only INTEGER keeps its 64 bits; every other kind goes through asInt and so stays within the
    // int range.
    return _type == Type::INTEGER ? _field.intVal : asInt();
}

float Value::asFloat() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<float>(_field.intVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return static_cast<float>(_field.doubleVal);
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0f : 0.0f;
    case Type::STRING:
        // atof reports no error and reads under the process locale; "abc" gives 0.
        return static_cast<float>(std::atof(_string.c_str()));
    default:
        return 0.0f;
    }
}

double Value::asDouble() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal;
    case Type::INTEGER:
        return static_cast<double>(_field.intVal);
    case Type::FLOAT:
        return _field.floatVal;
    case Type::DOUBLE:
        return _field.doubleVal;
    case Type::BOOLEAN:
        return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
        return std::atof(_string.c_str());
    default:
        return 0.0;
    }
}

bool Value::asBool() const
{
    switch (_type)
    {
    case Type::BYTE:
        return _field.byteVal != 0;
    case Type::BOOLEAN:
        return _field.boolVal;
    case Type::INTEGER:
        return _field.intVal != 0;
    case Type::FLOAT:
        return _field.floatVal != 0.0f;
    case Type::DOUBLE:
        return _field.doubleVal != 0.0;
    case Type::STRING:
        // Only exactly "0" and "false" read false; "", "FALSE" and "no" all read true.
        return !(_string == "0" || _string == "false");
    default:
        // A missing property-list key reads as a NONE value; readers rely on it being true.
        return true;
    }
}

std::string Value::asString() const
{
    switch (_type)
    {
    case Type::STRING:
        return _string;
    case Type::BYTE:
        // A BYTE becomes a one-character string holding that byte, not its decimal digits.
        return std::string(1, static_cast<char>(_field.byteVal));
    case Type::INTEGER:
        return std::to_string(_field.intVal);
    case Type::FLOAT:
        // Fixed decimals: a DOUBLE 1.5 gives "1.5000000000000000" and a FLOAT gives 7 decimal
        // places.
        return formatFixed(_field.floatVal, 7);
    case Type::DOUBLE:
        return formatFixed(_field.doubleVal, 16);
    case Type::BOOLEAN:
        return _field.boolVal ? "true" : "false";
    default:
        return std::string();
    }
}

ValueVector& Value::asValueVector()
{
    // The container is made on demand and _type is left alone, so it lasts until an assignment or
    // clear releases the containers that do not match the type.
    if (!_vectorData)
        _vectorData = new ValueVector();
    return *_vectorData;
}

const ValueVector& Value::asValueVector() const
{
    // Const forms never allocate.
    return _vectorData ? *_vectorData : kEmptyVector;
}

ValueMap& Value::asValueMap()
{
    if (!_mapData)
        _mapData = new ValueMap();
    return *_mapData;
}

const ValueMap& Value::asValueMap() const
{
    return _mapData ? *_mapData : kEmptyMap;
}

ValueMapIntKey& Value::asIntKeyMap()
{
    if (!_intKeyMapData)
        _intKeyMapData = new ValueMapIntKey();
    return *_intKeyMapData;
}

const ValueMapIntKey& Value::asIntKeyMap() const
{
    return _intKeyMapData ? *_intKeyMapData : kEmptyIntKeyMap;
}

std::string Value::getDescription() const
{
    std::string out = "\n";
    describe(out, 0);
    return out;
}

// Nested containers start on a new line, each element is prefixed with tabs and its index or key,
// and scalars print through asString plus a newline; a map {"a": 1} at depth 0 gives "{\n\ta:
// 1\n}\n". Map entries print in unordered_map order.
void Value::describe(std::string& out, int depth) const
{
    const std::string tabs(static_cast<size_t>(depth), '\t');
    switch (_type)
    {
    case Type::VECTOR: {
        if (depth > 0)
            out += '\n';
        out += tabs + "[\n";
        int index = 0;
        for (const Value& element : asValueVector())
        {
            out += tabs + '\t' + std::to_string(index++) + ": ";
            element.describe(out, depth + 1);
        }
        out += tabs + "]\n";
        break;
    }
    case Type::MAP:
    case Type::INT_KEY_MAP: {
        // Both map kinds are gathered into one list so that a single loop prints them; int keys go
        // through to_string.
        std::vector<std::pair<std::string, const Value*>> entries;
        if (_type == Type::MAP)
            for (const auto& entry : asValueMap())
                entries.emplace_back(entry.first, &entry.second);
        else
            for (const auto& entry : asIntKeyMap())
                entries.emplace_back(std::to_string(entry.first), &entry.second);
        if (depth > 0)
            out += '\n';
        out += tabs + "{\n";
        for (const auto& entry : entries)
        {
            out += tabs + '\t' + entry.first + ": ";
            entry.second->describe(out, depth + 1);
        }
        out += tabs + "}\n";
        break;
    }
    default:
        out += asString() + "\n";
        break;
    }
}

void Value::releaseContainers()
{
    // Pointers are detached before deletion: an element being destroyed must never see
    // a container of ours that is half gone.
    if (_type != Type::VECTOR && _vectorData)
    {
        ValueVector* old = _vectorData;
        _vectorData = nullptr;
        delete old;
    }
    if (_type != Type::MAP && _mapData)
    {
        ValueMap* old = _mapData;
        _mapData = nullptr;
        delete old;
    }
    if (_type != Type::INT_KEY_MAP && _intKeyMapData)
    {
        ValueMapIntKey* old = _intKeyMapData;
        _intKeyMapData = nullptr;
        delete old;
    }
}

void Value::clear()
{
    // _type becomes NONE first so that releaseContainers frees all three containers.
    _type = Type::NONE;
    _field.doubleVal = 0.0;
    _string.clear();
    releaseContainers();
}

} // namespace engine
