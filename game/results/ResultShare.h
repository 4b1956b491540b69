#pragma once

#include <functional>
#include <string>

namespace engine {
class Node;
}

// The SHARE button of the result layers: a busy overlay over the layer, two screenshots (the
// play field alone, then with the result), a white page composing them under the title, and
// the share sheet with the composed picture.
namespace ResultShare {

struct Timing
{
    float beforeCompose; // lets the screenshot writes of the next frames finish
    float beforeShare;   // lets the composed picture's write finish
};

// Shares at once when `pictureReady` (the picture of an earlier press is reused), otherwise
// captures and composes first. `text` is the share text; `onShared` runs once the picture was
// found and handed to the share sheet.
void share(engine::Node* resultLayer, bool pictureReady, const Timing& timing, const std::string& text,
           const std::function<void()>& onShared);

} // namespace ResultShare
