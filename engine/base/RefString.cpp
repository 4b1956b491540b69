/*
 * Stores text in a std::string inside a Ref, with printf-style construction through a heap scratch
 * buffer and number and truth readings of the text.
 */
#include "engine/base/RefString.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace engine {

namespace {
constexpr std::size_t kFormatBufferSize = 1024 * 100;
}

__String* __String::create(const std::string& text)
{
    auto* result = new (std::nothrow) __String(text);
    if (result)
        result->autorelease();
    return result;
}

__String* __String::createWithFormat(const char* format, ...)
{
    // The string is returned even when formatting fails, and then its text is empty.
    __String* result = create("");
    if (result == nullptr)
        return nullptr;
    va_list arguments;
    va_start(arguments, format);
    result->initWithFormatAndValist(format, arguments);
    va_end(arguments);
    return result;
}

bool __String::initWithFormatAndValist(const char* format, va_list arguments)
{
    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(std::malloc(kFormatBufferSize)), &std::free);
    if (!buffer)
        return false;
    // A failed conversion leaves the buffer unwritten: nothing of it is read then.
    if (vsnprintf(buffer.get(), kFormatBufferSize, format, arguments) < 0) {
        _string.clear();
        return false;
    }
    _string = buffer.get();
    return true;
}

int __String::intValue() const
{
    // atoi reads a leading number and gives 0 when there is none: "12px" gives 12 and "px" gives
    // 0.
    return _string.empty() ? 0 : std::atoi(_string.c_str());
}

float __String::floatValue() const
{
    return _string.empty() ? 0.0f : static_cast<float>(std::atof(_string.c_str()));
}

double __String::doubleValue() const
{
    return _string.empty() ? 0.0 : std::atof(_string.c_str());
}

bool __String::boolValue() const
{
    // Any other text, even "0.0" or " 0", reads as true.
    return !(_string.empty() || _string == "0" || _string == "false");
}

bool __String::isEqual(const Ref* object) const
{
    const auto* other = dynamic_cast<const __String*>(object);
    // A null pointer or a Ref of another type compares unequal.
    return other != nullptr && other->_string == _string;
}

__String* __String::clone() const
{
    // The copy comes back autoreleased through create.
    return create(_string);
}

} // namespace engine
