#pragma once

#include <string>

#include "engine/2d/Animation.h"
#include "engine/base/Map.h"
#include "engine/base/Ref.h"

namespace engine {

// Animations by name, for sprites that show a frame of a named animation.
class AnimationCache : public Ref
{
public:
    static AnimationCache* getInstance();
    static void destroyInstance();

    AnimationCache() = default;
    ~AnimationCache() override = default;
    bool init() { return true; }

    // Null when no animation has that name.
    Animation* getAnimation(const std::string& name) const { return _animations.at(name); }

private:
    Map<std::string, Animation*> _animations;
};

} // namespace engine
