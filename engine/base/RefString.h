#pragma once

#include <cstdarg>
#include <string>

#include "engine/base/Clonable.h"
#include "engine/base/Ref.h"

namespace engine {

// A reference-counted string; carries notification payloads and property-list texts.
class __String : public Ref, public Clonable
{
public:
    __String() = default;
    explicit __String(const char* text) : _string(text ? text : "") {}
    explicit __String(const std::string& text) : _string(text) {}

    static __String* create(const std::string& text);
    static __String* createWithFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Formats into a 100 KiB scratch buffer (longer output is cut); false, text unchanged,
    // when the buffer cannot be allocated.
    bool initWithFormatAndValist(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

    const char* getCString() const { return _string.c_str(); }
    const std::string& getString() const { return _string; }
    std::size_t length() const { return _string.length(); }
    int compare(const char* text) const { return _string.compare(text); }

    int intValue() const;
    float floatValue() const;
    double doubleValue() const;
    // False for the empty text, "0" and "false" (exact); true otherwise.
    bool boolValue() const;

    virtual bool isEqual(const Ref* object) const;
    __String* clone() const override;

    std::string _string;
};

} // namespace engine
