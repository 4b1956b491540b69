#pragma once

namespace engine {

// Objects that can make a copy of themselves; clone returns a new autoreleased object.
class Clonable
{
public:
    virtual Clonable* clone() const = 0;
    virtual ~Clonable() = default;
};

} // namespace engine
