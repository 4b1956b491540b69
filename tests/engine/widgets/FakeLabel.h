/*
 * Installing a FakeLabelMaker makes it the engine's label maker until it is destroyed, so widgets
 * built in the meantime get FakeLabel nodes. Each FakeLabel records the font name, font size,
 * bitmap font file and dimensions it is given, and counts its setString calls. The maker counts
 * the labels it creates. The maker's getters and setters act only on FakeLabel nodes. Any other
 * node reads back as an empty string or zero and is left unchanged.
 */
#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/text/LabelProtocol.h"
#include "engine/widgets/LabelMaker.h"

namespace widget_test {

// A stand-in text label: a node whose width follows its string, 10 points a byte, 20 high.
class FakeLabel : public engine::Node, public engine::LabelProtocol
{
public:
    static FakeLabel* create(const std::string& text = "")
    {
        auto* label = new FakeLabel();
        label->autorelease();
        label->setString(text);
        return label;
    }

    void setString(const std::string& text) override
    {
        _text = text;
        ++sets;
        // Width counts bytes, not characters: "Hi" is 20 wide and a four-byte emoji is 40. When
        // fixedSize is true, the content size stays as it was.
        if (!fixedSize)
            setContentSize(engine::Size(10.0f * static_cast<float>(text.size()), 20.0f));
    }
    const std::string& getString() const override { return _text; }

    std::string fontName;
    float fontSize = 0.0f;
    std::string fntFile;
    bool fixedSize = false;
    // This also counts the setString call inside create, so a new label starts at 1.
    int sets = 0;
    engine::Size dimensions;

private:
    // The anchor is centred, so a position places the label's middle.
    FakeLabel() { setAnchorPoint(engine::Point(0.5f, 0.5f)); }
    std::string _text;
};

// Makes fake labels in place of the engine's, for as long as it is installed.
class FakeLabelMaker : public engine::extension::LabelMaker
{
public:
    FakeLabelMaker() { engine::extension::LabelMaker::set(this); }
    ~FakeLabelMaker() override { engine::extension::LabelMaker::set(nullptr); }

    engine::Node* createWithSystemFont(const std::string& text, const std::string& font, float size) override
    {
        FakeLabel* label = FakeLabel::create(text);
        label->fontName = font;
        label->fontSize = size;
        ++made;
        return label;
    }
    engine::Node* createWithBMFont(const std::string& fnt, const std::string& text) override
    {
        FakeLabel* label = FakeLabel::create(text);
        label->fntFile = fnt;
        ++made;
        return label;
    }
    std::string getSystemFontName(engine::Node* label) override { return fake(label) ? fake(label)->fontName : ""; }
    float getSystemFontSize(engine::Node* label) override { return fake(label) ? fake(label)->fontSize : 0.0f; }
    void setSystemFontName(engine::Node* label, const std::string& name) override
    {
        if (fake(label))
            fake(label)->fontName = name;
    }
    void setSystemFontSize(engine::Node* label, float size) override
    {
        if (fake(label))
            fake(label)->fontSize = size;
    }
    std::string getBMFontFilePath(engine::Node* label) override { return fake(label) ? fake(label)->fntFile : ""; }
    void setDimensions(engine::Node* label, float width, float height) override
    {
        if (FakeLabel* f = fake(label)) {
            f->dimensions = engine::Size(width, height);
            // This resizes even when fixedSize is false, so a later setString will resize the
            // label again.
            f->setContentSize(f->dimensions);
        }
    }

    int made = 0;

private:
    // The cast yields null both for nullptr and for any node that is not a FakeLabel, which is
    // what gives those nodes their empty answers.
    static FakeLabel* fake(engine::Node* node) { return dynamic_cast<FakeLabel*>(node); }
};

} // namespace widget_test
