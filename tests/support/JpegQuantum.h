#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// The first entry of the first quantization table of a JPEG file (the luminance DC step), or -1
// when the file has none. The library scales it with the quality it was written at: 1 at the best
// quality, 16 at the middle one, larger below.
inline int firstJpegQuantum(const std::vector<uint8_t>& file)
{
    for (size_t i = 2; i + 5 < file.size(); ++i) {
        if (file[i] != 0xFF || file[i + 1] != 0xDB)
            continue;
        // marker, two length bytes, then precision (high nibble) and table id
        const bool wide = (file[i + 4] >> 4) != 0;
        if (!wide)
            return file[i + 5];
        return i + 6 < file.size() ? (file[i + 5] << 8) | file[i + 6] : -1;
    }
    return -1;
}

} // namespace test_support
