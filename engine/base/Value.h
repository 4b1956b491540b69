#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

// The engine's variant: property lists, the configuration and every reader of them go
// through it, so its conversion rules are fixed and never fail.
class Value
{
public:
    enum class Type
    {
        NONE = 0,
        BYTE,
        INTEGER,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    static const Value Null;

    Value();
    explicit Value(unsigned char v);
    Value(int v);
    // A 64-bit integer (as property lists hold); asInt saturates it to the int range.
    explicit Value(long long v);
    Value(float v);
    Value(double v);
    Value(bool v);
    Value(const char* v);
    Value(const std::string& v);
    Value(std::string&& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    explicit Value(ValueMapIntKey&& v);

    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    // Both are safe when `other` lives inside this value (v = v.asValueMap()["x"]).
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    int asInt() const;
    long long asInt64() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // The modifiable forms create an empty container when absent; the type stays as it is.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asIntKeyMap();
    const ValueMapIntKey& asIntKeyMap() const;

    bool isNull() const { return _type == Type::NONE; }
    Type getType() const { return _type; }

    std::string getDescription() const;

    void clear();

private:
    void describe(std::string& out, int depth) const;
    void releaseContainers();

    union
    {
        unsigned char byteVal;
        long long intVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
    } _field;

    std::string _string;
    ValueVector* _vectorData;
    ValueMap* _mapData;
    ValueMapIntKey* _intKeyMapData;

    Type _type;
};

} // namespace engine
