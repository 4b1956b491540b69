#pragma once

namespace engine {
class Node;
}

// The fireworks of the result layers: one burst with its sound, placed by how many came before.
namespace ResultFireworks {

// Heights of the bursts, as fractions of the visible height above its bottom: the first, the
// second, the third (a pair) and every later one.
struct Heights
{
    float first, second, third, later;
};

// Plays "fireworks_%02d.mp3" for burst `count` (0-based) and adds "bomb.plist" systems to the
// layer at z order `z`; the third burst fires two.
void burst(engine::Node* layer, int count, int z, const Heights& heights);

} // namespace ResultFireworks
