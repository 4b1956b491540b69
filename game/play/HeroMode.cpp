/*
 * Creates an autoreleased HeroMode without calling init.
 */
#include "game/play/HeroMode.h"

HeroMode* HeroMode::create()
{
    auto* mode = new HeroMode();
    mode->autorelease();
    return mode;
}
