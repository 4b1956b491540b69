/*
 * Implements Device's static services on top of other singletons. The DPI is computed once from
 * the main screen's scale and cached in s_dpi, where -1 means not yet computed. The accelerometer
 * switches forward to the shared AccelerometerDispatcher, and text drawing and measuring go to the
 * SystemFontRenderer. installEngineHooks hands these functions to TextRasterizer and
 * AccelerometerControl.
 */
#include "engine/platform/Device.h"

#include "engine/2d/events/AccelerometerControl.h"
#include "engine/base/Configuration.h"
#include "engine/platform/AccelerometerDispatcher.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/SystemFontRenderer.h"
#include "engine/renderer/Image.h"

namespace engine {

namespace {
int s_dpi = -1;
}

int Device::computeDPI(float scale, Idiom idiom)
{
    int base = 163;
    if (idiom == Idiom::PAD)
        base = 132;
    else if (idiom == Idiom::OTHER)
        base = 160;
    // The product is truncated toward zero: scale 2.0 as a phone gives 326, and scale 1.5 as a pad
    // gives 198.
    return static_cast<int>(scale * static_cast<float>(base));
}

int Device::getDPI()
{
    // A desktop answers no idiom question, so it counts as a phone of the screen's scale.
    if (s_dpi == -1)
        s_dpi = computeDPI(MainScreen::scale(), Idiom::NONE);
    return s_dpi;
}

void Device::installEngineHooks()
{
    TextRasterizer::set(&Device::getTextureDataForText, &Device::measureText);
    AccelerometerControl::set(&Device::setAccelerometerEnabled, &Device::setAccelerometerInterval);
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    AccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval)
{
    AccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerInterval(interval);
}

Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, uint8_t align,
                                   int& width, int& height)
{
    // Before the GPU has been asked, the largest picture the engine ever decodes is the bound.
    int maxSide = Configuration::getInstance()->getMaxTextureSize();
    if (maxSide <= 0)
        maxSide = Image::kMaxSide;
    // The renderer receives the side bound and sets width and height; a bitmap over the bound
    // comes back as empty data with both sizes 0.
    return SystemFontRenderer::getInstance()->render(text, textDefinition, align, maxSide, width, height);
}

bool Device::measureText(const char* text, const FontDefinition& textDefinition, int& width, int& height)
{
    return SystemFontRenderer::getInstance()->measure(text, textDefinition, width, height);
}

} // namespace engine
