#pragma once

#include <cstddef>
#include <string>

namespace unicodetext {

// The length of the longest start of UTF-8 `text` of at most `maxBytes` bytes that ends between
// two characters as a reader sees them (Unicode's grapheme clusters, from ICU): never inside an
// emoji's joined parts, a flag's pair of letters or a letter with its marks. A malformed byte
// stands alone.
size_t characterCut(const std::string& text, size_t maxBytes);

} // namespace unicodetext
