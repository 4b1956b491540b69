#pragma once

#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Types.h"

namespace engine {
class Node;
}

namespace engine::extension {

// Makes and adjusts the text labels that buttons and edit boxes show. The widgets reach
// labels only through this and through the label protocol (set and get the string), so any
// node that answers that protocol can be a title. The default maker makes the engine's
// `Label`; another maker (a test's stand-in, say) is installed with `set`.
class LabelMaker
{
public:
    virtual ~LabelMaker() = default;

    // A new autoreleased label, or null (a bitmap font that cannot be loaded).
    virtual Node* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize);
    virtual Node* createWithBMFont(const std::string& fntFile, const std::string& text);

    // Each does nothing, or answers empty, for a node that is not such a label.
    virtual std::string getSystemFontName(Node* label);
    virtual float getSystemFontSize(Node* label);
    virtual void setSystemFontName(Node* label, const std::string& fontName);
    virtual void setSystemFontSize(Node* label, float fontSize);
    virtual std::string getBMFontFilePath(Node* label);
    // The colour its letters are drawn in; pictures among them (emoji) keep their own. A node
    // that is not such a label is tinted instead.
    virtual void setTextColor(Node* label, const Color3B& colour);
    // Fixes the label's box in whole points (negative sides count as 0); text beyond it is cut off.
    virtual void setDimensions(Node* label, float width, float height);

    // The installed maker (never null); `set(nullptr)` puts the default back.
    static LabelMaker* get();
    static void set(LabelMaker* maker);
};

} // namespace engine::extension
