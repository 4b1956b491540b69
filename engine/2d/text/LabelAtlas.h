#pragma once

#include <string>

#include "engine/2d/AtlasNode.h"

namespace engine {

class Texture2D;

// One row of fixed-width cells from a character-map texture: byte b of the string shows the
// cell (b - first character), counted left to right and top to bottom in the texture.
class LabelAtlas : public AtlasNode
{
public:
    // An empty node; initWithString gives it a texture and text.
    static LabelAtlas* create();

    // False when the texture cannot hold one whole cell (a cell wider or taller than the
    // texture would leave no columns to count characters in) or the atlas cannot be made.
    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                        int startCharMap);

    virtual void setString(const std::string& label);
    virtual const std::string& getString() const { return _string; }

    // ---- AtlasNode ----
    void updateAtlasValues() override;

    // ---- Node ----
    std::string getDescription() const override;

protected:
    LabelAtlas() = default;

    void updateColor() override;

    std::string _string;
    int _mapStartChar = 0;
};

} // namespace engine
