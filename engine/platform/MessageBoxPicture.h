#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/Alert.h"

namespace engine {

// A message box drawn by the game itself: its title, its words wrapped to fit, and one button,
// in the fonts the game's own text is drawn in (so Chinese shows as it does in the game, which
// the desktop's own boxes cannot promise). Opaque RGBA, rows from the top.
struct MessageBoxPicture
{
    // The widest a box is drawn, and the narrowest when the room is smaller still.
    static constexpr int kWidest = 520;
    static constexpr int kNarrowest = 200;

    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    // The button, in pixels from the top left.
    int buttonX = 0;
    int buttonY = 0;
    int buttonWidth = 0;
    int buttonHeight = 0;

    // The box for `alert` at most `room` pixels wide (0 or less: no limit but kWidest).
    static MessageBoxPicture draw(const AlertRecord& alert, int room);

    bool onButton(int x, int y) const
    {
        return x >= buttonX && x < buttonX + buttonWidth && y >= buttonY && y < buttonY + buttonHeight;
    }
};

} // namespace engine
