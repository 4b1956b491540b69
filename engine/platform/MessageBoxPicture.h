#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/Alert.h"

namespace engine {

// A message box drawn by the game itself: its title, its words wrapped to fit, and one button,
// in the fonts the game's own text is drawn in (so Chinese shows as it does in the game, which
// the desktop's own boxes cannot promise). Opaque RGBA, rows from the top.
struct MessageBoxPicture
{
    // The widest a box is drawn; the narrowest it is drawn where its window leaves it room (a
    // narrower window gets a box as wide as itself).
    static constexpr int kWidest = 520;
    static constexpr int kNarrowest = 200;
    // The clear space kept between a box and its window's edges, where there is room for it.
    static constexpr int kWindowMargin = 16;
    // The tallest box drawn where its window's height is not known.
    static constexpr int kTallest = 2048;

    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // The button, in pixels from the top left.
    int buttonX = 0;
    int buttonY = 0;
    int buttonWidth = 0;
    int buttonHeight = 0;

    // The message as drawn: whole, or its start ended by "…" where the whole is taller than
    // the box may be.
    std::string message;

    // The room a box has in a window `windowSide` pixels wide (or tall): the window less its
    // margins, or where that is narrow, the window itself up to kNarrowest. 0 for a side not
    // known (0 or less).
    static int roomIn(int windowSide);
    // The box for `alert` at most `roomWidth` pixels wide and `roomHeight` tall (0 or less: no
    // limit but kWidest and kTallest). Words are wrapped to the width; a message too tall for
    // the height is cut where it stops fitting and ended by "…", never left out whole.
    static MessageBoxPicture draw(const AlertRecord& alert, int roomWidth, int roomHeight = 0);

    bool onButton(int x, int y) const
    {
        return x >= buttonX && x < buttonX + buttonWidth && y >= buttonY && y < buttonY + buttonHeight;
    }
};

} // namespace engine
