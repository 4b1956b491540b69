#pragma once

#include <string>
#include <vector>

#include "tools/bundle/Canvas.h"
#include "tools/bundle/Plist.h"

namespace bundle {

struct Frame
{
    std::string name;
    Pixels pixels;
    int x = 0; // place on the page, set by pack()
    int y = 0;
};

// Frames packed on one page, in shelves from the tallest down, and described as a sprite-sheet
// property list (format 2: "frame", "offset", "rotated", "sourceColorRect", "sourceSize").
class SpriteSheet
{
public:
    explicit SpriteSheet(std::string textureFileName) : _textureFileName(std::move(textureFileName)) {}

    void add(std::string name, Pixels pixels);
    // Places every frame; false when they do not fit a page of the largest size.
    bool pack();

    const std::vector<Frame>& frames() const { return _frames; }
    Pixels page() const;
    Plist describe() const;

private:
    std::string _textureFileName;
    std::vector<Frame> _frames;
    int _pageWidth = 0;
    int _pageHeight = 0;
};

} // namespace bundle
