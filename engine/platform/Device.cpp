#include "engine/platform/Device.h"

namespace engine {

Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, uint8_t align,
                                   int& width, int& height)
{
    width = 0;
    height = 0;
    return Data();
}

int Device::getDPI()
{
    return 163;
}

void Device::setAccelerometerEnabled(bool isEnabled) {}

void Device::setAccelerometerInterval(float interval) {}

} // namespace engine
