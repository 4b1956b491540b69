#pragma once

#include <cstdint>
#include <vector>

#include "services/net/MatchRecords.h"

namespace net_test {

// A received block that must be dropped, with the local state it arrives in (the round has run
// 10 s).
struct Malformed
{
    const char* name;
    std::vector<uint8_t> bytes;
    MatchRecords::Context context;
};

std::vector<Malformed> malformedRecords();

} // namespace net_test
