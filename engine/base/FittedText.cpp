#include "engine/base/FittedText.h"

#include <vector>

#include "engine/base/Graphemes.h"
#include "unicode/BlankText.h"

namespace engine {
namespace FittedText {

namespace {

// The first `count` characters of `text` (whose ends are `ends`) with the ellipsis, the blank
// characters before it left out: "Bartholomew…", not "Bartholomew …".
std::string cutWithEllipsis(const std::string& text, const std::vector<size_t>& ends, size_t count)
{
    while (count > 0) {
        const size_t begin = count > 1 ? ends[count - 2] : 0;
        if (!unicodetext::isBlank(text.substr(begin, ends[count - 1] - begin)))
            break;
        --count;
    }
    return text.substr(0, count > 0 ? ends[count - 1] : 0) + kEllipsis;
}

} // namespace

std::string shortened(const std::string& text, const std::function<bool(const std::string&)>& fits)
{
    if (fits(text))
        return text;
    const std::vector<size_t> ends = Graphemes::ends(text);
    // fits(count) for count = kept characters; known: `most` fits (0 always counts), `tooMany`
    // does not (the whole text, with an ellipsis, is wider than the text alone).
    size_t most = 0;
    size_t tooMany = ends.size();
    while (tooMany - most > 1) {
        const size_t count = (most + tooMany) / 2;
        if (fits(cutWithEllipsis(text, ends, count)))
            most = count;
        else
            tooMany = count;
    }
    return cutWithEllipsis(text, ends, most);
}

} // namespace FittedText
} // namespace engine
