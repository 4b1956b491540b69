/*
 * Reads a printf format once. After each '%' it skips flags, then width and precision digits, and
 * classifies the conversion letter.
 */
#include "game/state/FormatCheck.h"

#include <cctype>
#include <cstring>

std::string formatPlaceholders(const std::string& format)
{
    std::string kinds;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        size_t j = i + 1;
        // "%%" is a literal percent sign and adds no letter.
        if (j < format.size() && format[j] == '%') {
            i = j;
            continue;
        }
        while (j < format.size() && std::strchr("-+ #0", format[j]))
            ++j;
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '.'))
            ++j;
        // "%5.1f s" gives "f". Length modifiers are not skipped, so "%ld" gives "?", and so does a
        // format that ends at "%-".
        if (j >= format.size())
            return "?";
        switch (format[j]) {
        case 'd':
        case 'i':
            kinds += 'd';
            break;
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'e':
        case 'E':
            kinds += 'f';
            break;
        case 's':
            kinds += 's';
            break;
        default:
            return "?";
        }
        i = j;
    }
    return kinds;
}
