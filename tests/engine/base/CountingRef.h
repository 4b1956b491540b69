#pragma once

#include "engine/base/Ref.h"

namespace engine_test {

// A plain engine object that counts its own destructions into a caller's counter.
struct CountingRef : engine::Ref
{
    explicit CountingRef(int* deaths = nullptr) : deaths(deaths) {}
    ~CountingRef() override
    {
        if (deaths)
            ++*deaths;
    }
    int* deaths;
};

} // namespace engine_test
