#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/text/LabelProtocol.h"
#include "engine/2d/text/LabelTextFormatter.h"
#include "engine/2d/text/TTFConfig.h"
#include "engine/base/Mat4.h"
#include "engine/base/Types.h"
#include "engine/renderer/CustomCommand.h"
#include "engine/renderer/FontDefinition.h"
#include "engine/renderer/QuadCommand.h"

namespace engine {

class EventListenerCustom;
class FontAtlas;
class Sprite;
class Texture2D;

enum class LabelEffect
{
    NORMAL = 0,
    OUTLINE = 1,
    SHADOW = 2,
    GLOW = 3,
};

// The engine's text node. Shows a UTF-8 string with a TrueType font, a bitmap font or a
// character map, each letter a quad in the atlas of its font page, or, with a system font, as
// one texture drawn by the platform. Lays itself out lazily: changes mark it dirty and the
// next visit or size query brings it up to date.
class Label : public SpriteBatchNode, public LabelProtocol
{
public:
    enum class LabelType
    {
        TTF = 0,
        BMFONT = 1,
        CHARMAP = 2,
        STRING_TEXTURE = 3,
    };

    using LetterInfo = LabelLayout::LetterInfo;

    static constexpr int DistanceFieldFontSize = 50;
    // Posted by nobody here; a TrueType label lays its letters out again when it names its atlas.
    static const char* const EVENT_FONT_ATLAS_PURGE_TEXTURES;

    static Label* create();
    static Label* createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                       const Size& dimensions = Size(0, 0),
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    // The content size a label of createWithSystemFont with these settings would have, found
    // without drawing its text; zero when the text cannot be drawn.
    static Size measureSystemFont(const std::string& text, const std::string& font, float fontSize,
                                  const Size& dimensions = Size(0, 0));
    // Null when the font or its page image cannot be loaded.
    static Label* createWithBMFont(const std::string& bmfontFilePath, const std::string& text,
                                   TextHAlignment alignment = TextHAlignment::LEFT, int maxLineWidth = 0,
                                   const Point& imageOffset = Point::ZERO);

    ~Label() override;

    // ---- fonts; each false (and the label reset) when the font cannot be loaded ----
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Point& imageOffset = Point::ZERO);
    const std::string& getBMFontFilePath() const { return _bmFontPath; }
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& systemFont);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }

    // ---- text and layout ----
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _originalUTF8String; }
    // UTF-16 letters once laid out, else the UTF-8 bytes.
    int getStringLength() const;
    int getStringNumLines() const { return _layout.currentLineCount; }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    void setAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _layout.vAlignment); }
    TextHAlignment getTextAlignment() const { return _layout.hAlignment; }
    void setHorizontalAlignment(TextHAlignment hAlignment) { setAlignment(hAlignment, _layout.vAlignment); }
    TextHAlignment getHorizontalAlignment() const { return _layout.hAlignment; }
    void setVerticalAlignment(TextVAlignment vAlignment) { setAlignment(_layout.hAlignment, vAlignment); }
    TextVAlignment getVerticalAlignment() const { return _layout.vAlignment; }
    // Wrapping width in pixels (0: none); used while the label has no width.
    void setMaxLineWidth(unsigned int maxLineWidth);
    unsigned int getMaxLineWidth() const { return _layout.maxLineWidth; }
    void setWidth(unsigned int width) { setDimensions(width, _layout.labelHeight); }
    unsigned int getWidth() const { return _layout.labelWidth; }
    void setHeight(unsigned int height) { setDimensions(_layout.labelWidth, height); }
    unsigned int getHeight() const { return _layout.labelHeight; }
    // The width also becomes the wrapping width.
    void setDimensions(unsigned int width, unsigned int height);
    const Size& getDimensions() const { return _labelDimensions; }
    // Lays the letters out from the current string (atlas labels).
    virtual void alignText();
    virtual void updateContent();
    LabelType getLabelType() const { return _currentLabelType; }
    FontAtlas* getFontAtlas() const { return _fontAtlas; }
    const std::vector<LetterInfo>& getLettersInfo() const { return _layout.lettersInfo; }
    int getLetterCount() const { return _layout.limitShowCount; }
    float getCommonLineHeight() const { return _layout.commonLineHeight; }

    // ---- effects and colour ----
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    virtual void enableGlow(const Color4B& glowColor);
    virtual void disableEffect();
    LabelEffect getLabelEffect() const { return _currLabelEffect; }
    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    virtual void setFontDefinition(const FontDefinition& textDefinition);
    const FontDefinition& getFontDefinition() const { return _fontDefinition; }

    // A sprite of letter `lettetIndex` that can be moved on its own; null for a system-font
    // label or a letter without image.
    virtual Sprite* getLetter(int lettetIndex);

    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useA8Shader = false);
    virtual void initProgram();

    Sprite* getTextSprite() const { return _textSprite; }
    Sprite* getShadowSprite() const { return _shadowNode; }
    const std::vector<SpriteBatchNode*>& getBatchNodes() const { return _batchNodes; }

    // ---- Node ----
    std::string getDescription() const override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    float getScale() const override;
    float getScaleX() const override;
    float getScaleY() const override;
    const Size& getContentSize() const override;
    Rect getBoundingBox() const override;
    void draw(Renderer* renderer, const Mat4& transform, bool transformUpdated) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    using Node::visit;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void updateColor() override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    using Node::addChild;
    void addChild(Node* child, int localZOrder, int tag) override {}
    void sortAllChildren() override {}

protected:
    Label(FontAtlas* atlas = nullptr, TextHAlignment hAlignment = TextHAlignment::LEFT,
          TextVAlignment vAlignment = TextVAlignment::TOP, bool useDistanceField = false, bool useA8Shader = false);

    void reset();
    void onDraw(const Mat4& transform, bool transformUpdated);
    void drawBatches(const Mat4& transform);
    bool queueChangedQuads(Renderer* renderer, const Mat4& transform);
    void updateFont();
    void createSpriteForSystemFont();
    void createShadowSpriteForSystemFont();
    void setCurrentString(unsigned short* newString) { _layout.setCurrentString(newString); }
    void releaseTextSprites();
    bool recordLetters();
    // The letter sprites getLetter handed out: the label's own children for page 0, the page's
    // batch node's children for the others.
    std::vector<Sprite*> handedOutLetters() const;
    // Writes the moves of handed-out letters into their pages' quads.
    void updateLetterTransforms();

    LabelType _currentLabelType = LabelType::STRING_TEXTURE;
    FontAtlas* _fontAtlas = nullptr; // one reference from the atlas cache
    TTFConfig _fontConfig;
    std::string _bmFontPath;
    std::string _systemFont = "Helvetica";
    float _systemFontSize = 12.0f;
    bool _systemFontDirty = false;
    FontDefinition _fontDefinition;
    bool _fontDefinitionExplicit = false;
    Color3B _renderedTextColor = Color3B::WHITE; // the colour the text texture was made with

    std::string _originalUTF8String;
    unsigned short* _originalUTF16String = nullptr;
    LabelLayout _layout;
    Size _labelDimensions;
    float _fontScale = 1.0f;
    bool _contentDirty = false;

    std::vector<SpriteBatchNode*> _batchNodes; // index = page; page 0 is the label
    Sprite* _reusedLetter = nullptr;           // retained
    // Tags of handed-out letter sprites hidden because their letter has no glyph now; they
    // show again when it has one.
    std::set<int> _lettersHiddenByLayout;
    Sprite* _textSprite = nullptr;             // child
    Sprite* _shadowNode = nullptr;             // child

    CustomCommand _customCommand;
    // One per page, for letters that changed since the last frame (see queueChangedQuads).
    std::vector<std::unique_ptr<QuadCommand>> _quadCommands;
    std::vector<uint64_t> _seenChangeCounts; // per page: its atlas's change count at the last draw
    bool _useDistanceField = false;
    bool _useA8Shader = false;
    LabelEffect _currLabelEffect = LabelEffect::NORMAL;
    Color4B _effectColor;
    Color4F _effectColorF;
    Color4B _textColor = Color4B::WHITE;
    Color4F _textColorF = Color4F::WHITE;
    GLint _uniformEffectColor = -1;
    GLint _uniformTextColor = -1;

    bool _shadowEnabled = false;
    bool _shadowDirty = false;
    Size _shadowOffset;
    int _shadowBlurRadius = 0;
    Color3B _shadowColor;
    float _shadowOpacity = 0.0f;
    Mat4 _shadowTransform = Mat4(1.0f);
    int _outlineSize = 0;
    bool _blendFuncDirty = false;
    bool _isOpacityModifyRGB = false;

    EventListenerCustom* _purgeTextureListener = nullptr;
};

} // namespace engine
