#pragma once

#include <cstddef>
#include <string>

#include "engine/base/Value.h"

namespace engine {

// XML property lists to and from values.
//
// Reading: string -> STRING, integer -> INTEGER (64-bit; beyond that range it saturates),
// real -> DOUBLE (beyond a double's range it saturates too, and one too small to hold reads as
// zero), dict -> MAP, array -> VECTOR, true/false -> INTEGER 1/0 (or BOOLEAN when asked), date
// and data are left out of their container. Writing: INTEGER -> integer, FLOAT and DOUBLE -> real, BOOLEAN ->
// true/false, STRING -> string, MAP -> dict, VECTOR -> array; any other kind is left out.
namespace PropertyList {

enum class Booleans { AsIntegers, AsBooleans };

// Parses property-list text; the top-level object goes to out. False (out NONE) when the text
// is not a well-formed property list.
bool parse(const char* text, size_t length, Value& out, Booleans booleans = Booleans::AsIntegers);

// The shortest text that reads back as exactly the same number: what a <real> holds.
std::string realText(float number);
std::string realText(double number);

// How deep containers may nest, the top-level one counting as one, to be written (and so read
// back).
int maxNesting();

// The property-list text of a top-level dictionary or array; empty (and logged) when a string
// or key to write holds a zero byte, which XML cannot carry, or when containers nest deeper
// than maxNesting().
std::string serialize(const ValueMap& dict);
std::string serialize(const ValueVector& array);

} // namespace PropertyList
} // namespace engine
