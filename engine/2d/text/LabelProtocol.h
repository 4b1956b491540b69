#pragma once

#include <string>

namespace engine {

// What every text label answers: its string, set and read back.
class LabelProtocol
{
public:
    virtual ~LabelProtocol() = default;
    virtual void setString(const std::string& text) = 0;
    virtual const std::string& getString() const = 0;
};

} // namespace engine
