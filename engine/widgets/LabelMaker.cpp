#include "engine/widgets/LabelMaker.h"

namespace engine::extension {

namespace {

LabelMaker s_defaultMaker;
LabelMaker* s_maker = &s_defaultMaker;

} // namespace

Node* LabelMaker::createWithSystemFont(const std::string&, const std::string&, float)
{
    return nullptr;
}

Node* LabelMaker::createWithBMFont(const std::string&, const std::string&)
{
    return nullptr;
}

std::string LabelMaker::getSystemFontName(Node*)
{
    return "";
}

float LabelMaker::getSystemFontSize(Node*)
{
    return 0.0f;
}

void LabelMaker::setSystemFontName(Node*, const std::string&) {}

void LabelMaker::setSystemFontSize(Node*, float) {}

std::string LabelMaker::getBMFontFilePath(Node*)
{
    return "";
}

void LabelMaker::setDimensions(Node*, float, float) {}

LabelMaker* LabelMaker::get()
{
    return s_maker;
}

void LabelMaker::set(LabelMaker* maker)
{
    s_maker = maker ? maker : &s_defaultMaker;
}

} // namespace engine::extension
