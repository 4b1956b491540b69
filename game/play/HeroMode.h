#pragma once

#include "engine/base/Ref.h"

// The survive scene's record of one hero, kept as the hero node's user object.
class HeroMode : public engine::Ref
{
public:
    // A new autoreleased record with line 0; init is not called.
    static HeroMode* create();
    virtual bool init() { return true; }

    int line = 0;        // the line the hero stands on
    bool isMine = false; // the hero belongs to this device
};
