// Feeds arbitrary bytes to the property-list reader, then writes what it read and reads that
// back, so both directions see every shape of value the reader can produce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/PropertyList.h"
#include "engine/base/Value.h"

using engine::PropertyList::Booleans;
using engine::Value;

namespace {

// Visits every value, so a corrupted tree shows up under the sanitizers.
size_t walk(const Value& value)
{
    size_t count = 1;
    switch (value.getType()) {
    case Value::Type::MAP:
        for (const auto& entry : value.asValueMap())
            count += entry.first.size() + walk(entry.second);
        break;
    case Value::Type::VECTOR:
        for (const Value& item : value.asValueVector())
            count += walk(item);
        break;
    case Value::Type::STRING:
        count += value.asString().size();
        break;
    default:
        count += static_cast<size_t>(value.asInt() & 1);
        break;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader gets exactly `size` bytes, with no terminator behind them: a read past the
    // end is a finding.
    const char* text = reinterpret_cast<const char*>(data);

    Value asIntegers;
    const bool ok = engine::PropertyList::parse(text, size, asIntegers);
    Value asBooleans;
    const bool okBooleans = engine::PropertyList::parse(text, size, asBooleans, Booleans::AsBooleans);
    // How booleans come out cannot change whether a text is well formed.
    if (ok != okBooleans)
        std::abort();
    if (!ok) {
        // A failure leaves nothing behind.
        if (asIntegers.getType() != Value::Type::NONE)
            std::abort();
        return 0;
    }

    volatile size_t sink = walk(asIntegers) + walk(asBooleans);
    (void)sink;

    std::string written;
    if (asIntegers.getType() == Value::Type::MAP)
        written = engine::PropertyList::serialize(asIntegers.asValueMap());
    else if (asIntegers.getType() == Value::Type::VECTOR)
        written = engine::PropertyList::serialize(asIntegers.asValueVector());
    if (!written.empty()) {
        Value again;
        if (engine::PropertyList::parse(written.data(), written.size(), again))
            sink = walk(again);
    }
    return 0;
}
