#pragma once

#include <string>

#include "engine/base/Geometry.h"

namespace engine {
class Node;
}

namespace engine::extension {

// Makes and adjusts the text labels that buttons and edit boxes show. The widgets reach
// labels only through this and through the label protocol (set and get the string), so any
// node that answers that protocol can be a title. The default maker makes no labels: a
// button then lays out around its background alone, and an edit box edits without drawing
// its text. The engine's text label is installed here with `set`.
class LabelMaker
{
public:
    virtual ~LabelMaker() = default;

    // A new autoreleased label, or null.
    virtual Node* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize);
    virtual Node* createWithBMFont(const std::string& fntFile, const std::string& text);

    // Each does nothing, or answers empty, for a node that is not such a label.
    virtual std::string getSystemFontName(Node* label);
    virtual float getSystemFontSize(Node* label);
    virtual void setSystemFontName(Node* label, const std::string& fontName);
    virtual void setSystemFontSize(Node* label, float fontSize);
    virtual std::string getBMFontFilePath(Node* label);
    // Fixes the label's box; text beyond it is cut off.
    virtual void setDimensions(Node* label, float width, float height);

    // The installed maker (never null); `set(nullptr)` puts the default back.
    static LabelMaker* get();
    static void set(LabelMaker* maker);
};

} // namespace engine::extension
