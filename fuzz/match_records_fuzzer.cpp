// Feeds arbitrary received blocks to the match helper in a match (see MatchRecordFuzz.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/MatchRecordFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return match_fuzz::run(data, size);
}
