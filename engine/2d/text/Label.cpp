/*
 * Draws a text node in one of two ways. With a font atlas (TrueType, BMFont or char map), each
 * letter is a quad in a SpriteBatchNode, one batch node per atlas texture page, with the label
 * itself as page 0. Without an atlas, the whole string is one sprite holding a texture rasterized
 * from a system font, plus an optional shadow sprite. Setters mostly store settings and raise
 * _contentDirty or _systemFontDirty; visit, getContentSize and getLetter then call updateFont and
 * updateContent, which rebuild the text before it is used. Each font atlas reference taken from
 * FontAtlasCache is matched by a releaseFontAtlas call when the label drops it or is destroyed.
 */
#include "engine/2d/text/Label.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/2d/Sprite.h"
#include "engine/2d/events/EventCustom.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerCustom.h"
#include "engine/2d/text/FontAtlas.h"
#include "engine/2d/text/FontAtlasCache.h"
#include "engine/2d/text/TextUtils.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/ShaderCache.h"
#include "engine/renderer/TextRasterizer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureAtlas.h"

namespace engine {

// Event name heard by the listener made in the constructor: a TrueType label whose atlas arrives
// as the event's user data lays its text out again.
const char* const Label::EVENT_FONT_ATLAS_PURGE_TEXTURES = "__engine_FontAtlasPurgeTextures";

namespace {

// Falls back to 1 when no EngineContext exists, so the callers below can scale without checking
// for a context.
float contentScale()
{
    EngineContext* context = EngineContext::get();
    return context ? context->getContentScaleFactor() : 1.0f;
}

// Maps each 0–255 byte channel to 0–1, for example 128 to about 0.502, the form the shader colour
// uniforms take.
Color4F toFloats(const Color4B& c)
{
    return Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

} // namespace

// ---- creation ----

Label* Label::create()
{
    // The label is autoreleased, so a caller that keeps it must retain it.
    auto* label = new Label();
    label->autorelease();
    return label;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    // No atlas is passed, so the label stays a system-font label and draws one rasterized texture;
    // fractional dimensions are truncated, for example a width of 100.7 becomes 100.
    auto* label = new Label(nullptr, hAlignment, vAlignment);
    label->setSystemFontName(font);
    label->setSystemFontSize(fontSize);
    label->setDimensions(static_cast<unsigned int>(dimensions.width), static_cast<unsigned int>(dimensions.height));
    label->setString(text);
    label->autorelease();
    return label;
}

// Measures text without making a label: it builds a FontDefinition with shadow and stroke off,
// measures it in pixels, and divides back into points.
Size Label::measureSystemFont(const std::string& text, const std::string& font, float fontSize,
                              const Size& dimensions)
{
    if (text.empty())
        return Size(0, 0);
    // The definition a label of these settings draws with, scaled as its texture is.
    const float scale = EngineContext::get() ? EngineContext::get()->getContentScaleFactor() : 1.0f;
    FontDefinition def;
    def._fontName = font;
    // The size is truncated before scaling and again after: fontSize 12.9 at scale 2 gives 12,
    // then 24.
    def._fontSize = static_cast<int>(static_cast<float>(static_cast<int>(fontSize)) * scale);
    def._dimensions = Size(static_cast<float>(static_cast<unsigned int>(dimensions.width)) * scale,
                           static_cast<float>(static_cast<unsigned int>(dimensions.height)) * scale);
    def._shadow._shadowEnabled = false;
    def._stroke._strokeEnabled = false;
    int width = 0;
    int height = 0;
    // The scale test comes after measuring and keeps the division below from using zero or a
    // negative scale.
    if (!TextRasterizer::measure(text.c_str(), def, width, height) || !(scale > 0))
        return Size(0, 0);
    return Size(static_cast<float>(width) / scale, static_cast<float>(height) / scale);
}

// On a failed font load the label is deleted outright, because it has not been autoreleased yet. A
// negative maxLineWidth is clamped to 0, which leaves wrapping off, since alignText wraps only
// when maxLineWidth is positive.
Label* Label::createWithBMFont(const std::string& bmfontFilePath, const std::string& text, TextHAlignment alignment,
                               int maxLineWidth, const Point& imageOffset)
{
    auto* label = new Label(nullptr, alignment, TextVAlignment::TOP);
    if (!label->setBMFontFilePath(bmfontFilePath, imageOffset)) {
        delete label;
        return nullptr;
    }
    label->setMaxLineWidth(static_cast<unsigned int>(std::max(maxLineWidth, 0)));
    label->setString(text);
    label->autorelease();
    return label;
}

Label::Label(FontAtlas* atlas, TextHAlignment hAlignment, TextVAlignment vAlignment, bool useDistanceField,
             bool useA8Shader)
    : _useDistanceField(useDistanceField)
    , _useA8Shader(useA8Shader)
{
    _layout.hAlignment = hAlignment;
    _layout.vAlignment = vAlignment;
    _layout.currentLineCount = -1;
    setAnchorPoint(Point(0.5f, 0.5f));
    // reset comes first: it sets _batchNodes to hold just this label, which setFontAtlas and
    // alignText rely on as page 0.
    reset();
    if (atlas)
        setFontAtlas(atlas, useDistanceField, useA8Shader);

    // The lambda captures this; the destructor removes the listener so it cannot run on a
    // destroyed label. Laying the text out again rewrites every quad against the atlas's current
    // textures.
    _purgeTextureListener = EventListenerCustom::create(EVENT_FONT_ATLAS_PURGE_TEXTURES, [this](EventCustom* event) {
        if (_fontAtlas && _currentLabelType == LabelType::TTF && event->getUserData() == _fontAtlas)
            alignText();
    });
    if (EngineContext* context = EngineContext::get())
        context->getEventDispatcher()->addEventListenerWithSceneGraphPriority(_purgeTextureListener, this);
}

// Frees the UTF-16 copy, gives the atlas reference back to the cache, drops the retained reusable
// letter and unregisters the purge listener.
Label::~Label()
{
    delete[] _originalUTF16String;
    if (_fontAtlas)
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
    if (_reusedLetter)
        _reusedLetter->release();
    if (EngineContext* context = EngineContext::get())
        context->getEventDispatcher()->removeEventListener(_purgeTextureListener);
}

// Returns the label to system-font defaults. It releases any atlas, removes every child (extra
// pages, handed-out letters, text sprites) and clears page 0's quads.
void Label::reset()
{
    _fontConfig = TTFConfig();
    _systemFont = "Helvetica";
    _systemFontSize = 12.0f;
    _systemFontDirty = false;
    _batchNodes.clear();
    _batchNodes.push_back(this);
    if (_fontAtlas) {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    _layout.fontAtlas = nullptr;
    _currentLabelType = LabelType::STRING_TEXTURE;
    _currLabelEffect = LabelEffect::NORMAL;
    _shadowBlurRadius = 0;

    // Children may be pages, letters or the text sprites: none of them has a quad of ours
    // to give back, so they leave as plain nodes.
    Node::removeAllChildrenWithCleanup(true);
    _lettersHiddenByLayout.clear();
    _descendants.clear();
    if (_textureAtlas)
        _textureAtlas->removeAllQuads();
    // Nulled because removeAllChildrenWithCleanup above already removed these sprites, so the
    // pointers would dangle.
    _textSprite = nullptr;
    _shadowNode = nullptr;
    if (_reusedLetter) {
        _reusedLetter->release();
        _reusedLetter = nullptr;
    }
    _textColor = Color4B::WHITE;
    _textColorF = Color4F::WHITE;
    setColor(Color3B::WHITE);
    _shadowEnabled = false;
    _blendFuncDirty = false;
}

// ---- fonts ----

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    // A failed load resets the whole label to the system font and returns false. An outline turns
    // the distance field off and picks the outline program. Otherwise the normal program is used,
    // and a distance-field font also scales the node by fontSize / DistanceFieldFontSize × content
    // scale: a fontSize twice DistanceFieldFontSize at scale 1 gives _fontScale 2.
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(ttfConfig);
    if (!atlas) {
        reset();
        return false;
    }
    // Set before setFontAtlas so that method leaves the effect and program choice to the code
    // below.
    _currentLabelType = LabelType::TTF;
    setFontAtlas(atlas, ttfConfig.distanceFieldEnabled, true);
    _fontConfig = ttfConfig;
    if (_fontConfig.outlineSize > 0) {
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _useA8Shader = false;
        _currLabelEffect = LabelEffect::OUTLINE;
        // Called after the distance-field flags are cleared, so initProgram picks the outline
        // shader rather than a distance-field one.
        initProgram();
    } else {
        _currLabelEffect = LabelEffect::NORMAL;
        initProgram();
        if (ttfConfig.distanceFieldEnabled) {
            _fontScale = 1.0f * ttfConfig.fontSize / DistanceFieldFontSize * contentScale();
            // Calls Node::setScale directly, because Label::setScale would multiply by _fontScale
            // a second time.
            Node::setScale(_fontScale);
        }
    }
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Point& imageOffset)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageOffset);
    if (!atlas) {
        reset();
        return false;
    }
    // The path is stored only once the atlas has loaded.
    _bmFontPath = bmfontFilePath;
    _currentLabelType = LabelType::BMFONT;
    setFontAtlas(atlas);
    return true;
}

// This and the two overloads below follow the same pattern: on failure the label is reset to the
// system font; on success it becomes a char map label on the cached atlas.
bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap);
    if (!atlas) {
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas);
    return true;
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap);
    if (!atlas) {
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas);
    return true;
}

bool Label::setCharMap(const std::string& plistFile)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasCharMap(plistFile);
    if (!atlas) {
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas);
    return true;
}

// Adopts one cache reference to atlas. For the atlas already held, it drops the extra reference
// and changes nothing. Otherwise it releases the old atlas, binds page 0's texture to this batch
// node, and points the reusable letter sprite at it. Only non-TrueType labels pick their program
// here, because setTTFConfig does that itself.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (!atlas)
        return;
    if (atlas == _fontAtlas) {
        // The cache gave one more reference for the same atlas.
        FontAtlasCache::releaseFontAtlas(atlas);
        return;
    }
    if (_fontAtlas)
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
    _fontAtlas = atlas;
    _layout.fontAtlas = atlas;

    Texture2D* page0 = atlas->getTexture(0);
    // _textureAtlas exists only after the first initWithTexture, so later atlases just swap the
    // texture.
    if (_textureAtlas)
        SpriteBatchNode::setTexture(page0);
    else
        SpriteBatchNode::initWithTexture(page0, 30);
    // Premultiplied pages need opacity in the colour channels too, as sprites do.
    _isOpacityModifyRGB = page0 && page0->hasPremultipliedAlpha();

    // _reusedLetter is created once and retained. It is anchored top-left and bound to this batch
    // node, and alignText uses it to stamp every letter's quad.
    if (!_reusedLetter) {
        _reusedLetter = Sprite::createWithTexture(page0);
        _reusedLetter->retain();
        _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
        _reusedLetter->setAnchorPoint(Point(0.0f, 1.0f));
        _reusedLetter->setBatchNode(this);
    } else {
        _reusedLetter->setTexture(page0);
    }
    // The formatter reads the line height from the layout, so it is copied in with each new atlas.
    _layout.commonLineHeight = atlas->getCommonLineHeight();
    _contentDirty = true;
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;
    if (_currentLabelType != LabelType::TTF) {
        _currLabelEffect = LabelEffect::NORMAL;
        initProgram();
    }
}

void Label::setSystemFontName(const std::string& systemFont)
{
    // Only a real change raises the flag. The next visit, getContentSize or getLetter then runs
    // updateFont, which also drops any font atlas, turning an atlas label into a system-font
    // label.
    if (systemFont != _systemFont) {
        _systemFont = systemFont;
        _systemFontDirty = true;
    }
}

void Label::setSystemFontSize(float fontSize)
{
    if (_systemFontSize != fontSize) {
        _systemFontSize = fontSize;
        _systemFontDirty = true;
    }
}

// ---- text and layout ----

void Label::setString(const std::string& text)
{
    // Only stored here; the UTF-16 conversion and layout wait for updateContent.
    _originalUTF8String = text;
    _contentDirty = true;
}

int Label::getStringLength() const
{
    // Before the first layout the fallback counts the bytes of the UTF-8 text rather than the
    // layout's count.
    if (_layout.currentUTF16String)
        return _layout.getStringLength();
    return static_cast<int>(_originalUTF8String.length());
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment != _layout.hAlignment || vAlignment != _layout.vAlignment) {
        _layout.hAlignment = hAlignment;
        _layout.vAlignment = vAlignment;
        _contentDirty = true;
    }
}

void Label::setMaxLineWidth(unsigned int maxLineWidth)
{
    // Ignored while a fixed width is set, because setDimensions then makes maxLineWidth follow
    // labelWidth.
    if (_layout.labelWidth == 0 && _layout.maxLineWidth != maxLineWidth) {
        _layout.maxLineWidth = maxLineWidth;
        _contentDirty = true;
    }
}

void Label::setDimensions(unsigned int width, unsigned int height)
{
    // The width doubles as the wrapping width, so setDimensions(0, h) also clears a max line width
    // set earlier.
    if (height != _layout.labelHeight || width != _layout.labelWidth) {
        _layout.labelWidth = width;
        _layout.labelHeight = height;
        _labelDimensions = Size(static_cast<float>(width), static_cast<float>(height));
        _layout.maxLineWidth = width;
        _contentDirty = true;
    }
}

void Label::releaseTextSprites()
{
    if (_textSprite) {
        Node::removeChild(_textSprite, true);
        _textSprite = nullptr;
    }
    if (_shadowNode) {
        Node::removeChild(_shadowNode, true);
        _shadowNode = nullptr;
    }
}

void Label::updateContent()
{
    int count = 0;
    // On a failed conversion setCurrentString is skipped, and the layout keeps its previous
    // string.
    unsigned short* utf16 = utf8ToUtf16(_originalUTF8String.c_str(), -1, &count);
    if (utf16) {
        setCurrentString(utf16);
        delete[] _originalUTF16String;
        // Copies count + 1 units, the terminating zero included; getDescription's comparison loop
        // stops on that zero.
        _originalUTF16String = new unsigned short[static_cast<size_t>(count) + 1];
        std::copy(utf16, utf16 + count + 1, _originalUTF16String);
    }
    // Any old system-font sprites go before the rebuild, so an atlas label never keeps a stale
    // text texture.
    releaseTextSprites();

    if (_fontAtlas) {
        alignText();
    } else {
        // A definition given through setFontDefinition is used as is: the system font name, size,
        // alignment and dimensions are not copied into it.
        if (!_fontDefinitionExplicit) {
            _fontDefinition._fontName = _systemFont;
            _fontDefinition._fontSize = static_cast<int>(_systemFontSize);
            _fontDefinition._alignment = _layout.hAlignment;
            _fontDefinition._vertAlignment = _layout.vAlignment;
            _fontDefinition._dimensions = Size(static_cast<float>(_layout.labelWidth),
                                               static_cast<float>(_layout.labelHeight));
            _fontDefinition._fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
            _fontDefinition._shadow._shadowEnabled = false;
            // The stroke is drawn into the texture only for a positive outline size. The shadow
            // stays off here because it is drawn as a separate sprite.
            if (_currLabelEffect == LabelEffect::OUTLINE && _outlineSize > 0) {
                _fontDefinition._stroke._strokeEnabled = true;
                _fontDefinition._stroke._strokeSize = static_cast<float>(_outlineSize);
                _fontDefinition._stroke._strokeColor = Color3B(_effectColor.r, _effectColor.g, _effectColor.b);
            } else {
                _fontDefinition._stroke._strokeEnabled = false;
            }
        }
        createSpriteForSystemFont();
    }
    _contentDirty = false;
}

// Records the colour it rasterizes with, so visit can spot a later text colour change. Empty text
// leaves a zero content size and no sprite.
void Label::createSpriteForSystemFont()
{
    _currentLabelType = LabelType::STRING_TEXTURE;
    _renderedTextColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
    if (_originalUTF8String.empty()) {
        setContentSize(Size(0, 0));
        return;
    }
    auto* texture = new Texture2D();
    if (!texture->initWithString(_originalUTF8String.c_str(), _fontDefinition)) {
        log("Label: the system font could not draw '%s'", _originalUTF8String.c_str());
        // The texture's own reference goes on failure; on success it is released once the sprite
        // has been made from it.
        texture->release();
        setContentSize(Size(0, 0));
        return;
    }
    _textSprite = Sprite::createWithTexture(texture);
    texture->release();
    _textSprite->setAnchorPoint(Point(0, 0));
    setContentSize(_textSprite->getContentSize());
    // Only a blend function set explicitly through setBlendFunc is passed on.
    if (_blendFuncDirty)
        _textSprite->setBlendFunc(_blendFunc);
    Node::addChild(_textSprite, 0, Node::INVALID_TAG);
    // The new child has not received the parent colour and opacity cascade yet, so it gets them
    // here.
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

// Builds the shadow only when there is a text sprite and no shadow yet. It shares the text
// texture, tinted with the shadow colour; its opacity is shadow opacity × displayed opacity, for
// example 0.5 × 200 = 100.
void Label::createShadowSpriteForSystemFont()
{
    if (!_textSprite || _shadowNode)
        return;
    _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
    _shadowNode->setAnchorPoint(Point(0, 0));
    _shadowNode->setColor(_shadowColor);
    _shadowNode->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
    _shadowNode->setPosition(Point(_shadowOffset.width, _shadowOffset.height));
    if (_blendFuncDirty)
        _shadowNode->setBlendFunc(_blendFunc);
    Node::addChild(_shadowNode, 0, Node::INVALID_TAG);
}

// The formatter fills the layout's letter info and content size; false means the text could not be
// laid out.
bool Label::recordLetters()
{
    if (!LabelTextFormatter::createStringSprites(_layout))
        return false;
    setContentSize(_layout.contentSize);
    return true;
}

// Rebuilds every letter quad in order. It clears all pages, makes sure glyphs exist, and matches
// pages to atlas textures. Next it lays out, wraps and aligns. Then it reconciles sprites handed
// out by getLetter, stamps one quad per visible letter, reattaches sprites whose glyph changed
// page, and recolours.
void Label::alignText()
{
    if (!_fontAtlas)
        return;
    for (SpriteBatchNode* batch : _batchNodes)
        batch->getTextureAtlas()->removeAllQuads();

    // Preparing glyphs may add texture pages, so the texture list is read only after this call.
    _fontAtlas->prepareLetterDefinitions(_layout.currentUTF16String);
    const auto& textures = _fontAtlas->getTextures();
    // Pages made for an earlier atlas draw from this one's textures.
    for (size_t page = 1; page < _batchNodes.size(); ++page) {
        Texture2D* texture = _fontAtlas->getTexture(static_cast<int>(page));
        if (texture && _batchNodes[page]->getTexture() != texture)
            _batchNodes[page]->setTexture(texture);
    }
    // New pages get batch nodes from the current count on; the loop stops at the first missing
    // texture.
    for (size_t page = _batchNodes.size(); page < textures.size(); ++page) {
        Texture2D* texture = _fontAtlas->getTexture(static_cast<int>(page));
        if (!texture)
            break;
        SpriteBatchNode* batch = SpriteBatchNode::createWithTexture(texture);
        batch->setAnchorPoint(Point(0.0f, 1.0f));
        batch->setPosition(Point::ZERO);
        Node::addChild(batch, 0, Node::INVALID_TAG);
        _batchNodes.push_back(batch);
    }

    // A failed layout leaves limitShowCount at 0, so no quads are written and every handed-out
    // letter is removed below.
    if (!recordLetters()) {
        setContentSize(Size(0, 0));
        _layout.limitShowCount = 0;
    } else if (_layout.maxLineWidth > 0 && _contentSize.width * contentScale() > _layout.maxLineWidth) {
        LabelTextFormatter::multilineText(_layout);
        recordLetters();
    }
    // Alignment runs for a fixed width, or for several lines that are not left-aligned; a single
    // left-aligned line needs no shift.
    if (_layout.labelWidth > 0 || (_layout.currentLineCount > 1 && _layout.hAlignment != TextHAlignment::LEFT)) {
        LabelTextFormatter::alignText(_layout);
        setContentSize(_layout.contentSize);
    }

    // Letter sprites handed out earlier follow their letters, or go with them.
    const int length = _layout.getStringLength();
    // The letters kept: a removed one may be gone already.
    std::vector<Sprite*> letters;
    // Letters whose glyph is now on another page, held while they change batch nodes.
    std::vector<Sprite*> moving;
    // A handed-out letter's tag is its letter index, which is how each sprite finds its
    // LetterInfo.
    for (Sprite* letter : handedOutLetters()) {
        const int tag = letter->getTag();
        const LetterInfo* found =
            tag < length && tag < _layout.limitShowCount ? &_layout.lettersInfo[static_cast<size_t>(tag)] : nullptr;
        const int page = found ? found->def.textureID : -1;
        // A letter now on another page cannot draw from the batch node it sits in: it moves to
        // that page's batch node once the quads are made, and stays the same sprite.
        const bool moved = found && found->def.validDefinition && page >= 0 &&
                           static_cast<size_t>(page) < _batchNodes.size() &&
                           letter->getParent() != _batchNodes[static_cast<size_t>(page)];
        // Retained so removing it from its old batch node without cleanup cannot free it before it
        // is re-added.
        if (moved) {
            letter->retain();
            moving.push_back(letter);
            letter->setAtlasIndex(-1); // its quad went with the others above
        }
        // A letter no longer in the shown text is removed with cleanup and forgotten. A moving
        // letter is detached without cleanup and carries on below.
        if (!found || moved) {
            if (!moved)
                _lettersHiddenByLayout.erase(tag);
            if (letter->getParent() == this)
                SpriteBatchNode::removeChild(letter, !moved);
            else
                letter->getParent()->removeChild(letter, !moved);
            if (!moved)
                continue;
        }
        letters.push_back(letter);
        const LetterInfo& info = *found;
        // The letter is recorded as hidden by the layout only if it was visible, so a letter the
        // caller hid is never shown again by a later layout.
        if (!info.def.validDefinition) {
            // No glyph (a line feed, a missing letter): nothing to show, and no quad of its
            // own to write into.
            if (letter->isVisible())
                _lettersHiddenByLayout.insert(tag);
            letter->setVisible(false);
            letter->setAtlasIndex(-1);
            continue;
        }
        if (_lettersHiddenByLayout.erase(tag))
            letter->setVisible(true);
        letter->setTexture(_fontAtlas->getTexture(info.def.textureID));
        letter->setTextureRect(Rect(info.def.U, info.def.V, info.def.width, info.def.height), false,
                               Size(info.def.width, info.def.height));
    }

    // Each quad's index is the page's quad count at insertion. Letters 0 and 2 on page 0 and
    // letter 1 on page 1 get indices 0 and 1 on page 0 and 0 on page 1.
    for (int i = 0; i < _layout.limitShowCount; ++i) {
        LetterInfo& info = _layout.lettersInfo[static_cast<size_t>(i)];
        if (!info.def.validDefinition)
            continue;
        const int page = info.def.textureID;
        if (page < 0 || static_cast<size_t>(page) >= _batchNodes.size())
            continue;
        SpriteBatchNode* batch = _batchNodes[static_cast<size_t>(page)];
        _reusedLetter->setTextureRect(Rect(info.def.U, info.def.V, info.def.width, info.def.height), false,
                                      Size(info.def.width, info.def.height));
        _reusedLetter->setPosition(info.position);
        info.atlasIndex = static_cast<int>(batch->getTextureAtlas()->getTotalQuads());
        batch->insertQuadFromSprite(_reusedLetter, info.atlasIndex);
    }
    // Moved sprites join their new page without a quad of their own, bound to the index just
    // written; the extra retain from above is then dropped.
    for (Sprite* letter : moving) {
        const LetterInfo& info = _layout.lettersInfo[static_cast<size_t>(letter->getTag())];
        SpriteBatchNode* batch = _batchNodes[static_cast<size_t>(info.def.textureID)];
        letter->setBatchNode(batch);
        batch->addSpriteWithoutQuad(letter, info.atlasIndex, letter->getTag());
        letter->release();
    }
    // Kept sprites are pointed at their letter's new quad and marked dirty, so their next
    // transform update rewrites that quad.
    for (Sprite* letter : letters) {
        if (letter->getParent() && letter->getTag() < _layout.limitShowCount
            && _layout.lettersInfo[static_cast<size_t>(letter->getTag())].def.validDefinition) {
            letter->setAtlasIndex(_layout.lettersInfo[static_cast<size_t>(letter->getTag())].atlasIndex);
            letter->setDirty(true);
        }
    }
    // The quads were stamped from _reusedLetter; this sets them all to the label's displayed
    // colour and opacity.
    updateColor();
}

// ---- effects and colour ----

void Label::initProgram()
{
    ShaderCache* shaders = ShaderCache::getInstance();
    GLProgram* program = nullptr;
    switch (_currLabelEffect) {
    case LabelEffect::NORMAL:
        if (_useDistanceField)
            program = shaders->getProgram(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL);
        else if (_useA8Shader)
            program = shaders->getProgram(GLProgram::SHADER_NAME_LABEL_NORMAL);
        else
            program = shaders->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
        break;
    case LabelEffect::OUTLINE:
        program = shaders->getProgram(GLProgram::SHADER_NAME_LABEL_OUTLINE);
        break;
    case LabelEffect::GLOW:
        if (_useDistanceField)
            program = shaders->getProgram(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW);
        else
            program = getShaderProgram();
        break;
    case LabelEffect::SHADOW:
        return;
    }
    if (program && program != getShaderProgram())
        setShaderProgram(program);
    if (GLProgram* current = getShaderProgram()) {
        _uniformEffectColor = current->getUniformLocationForName(GLProgram::UNIFORM_NAME_EFFECT_COLOR);
        _uniformTextColor = current->getUniformLocationForName(GLProgram::UNIFORM_NAME_TEXT_COLOR);
    }
}

// The shadow colour is split into RGB and an opacity fraction: alpha 128 gives about 0.502. The
// offset is scaled by content scale, so (2, -2) at scale 2 is stored as (4, -4). _shadowDirty
// makes visit rebuild _shadowTransform.
void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    _shadowEnabled = true;
    _shadowDirty = true;
    _shadowColor = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    _shadowOpacity = shadowColor.a / 255.0f;
    const float scale = contentScale();
    _shadowOffset = Size(offset.width * scale, offset.height * scale);
    _shadowBlurRadius = 0; // blurred shadows are not drawn
    if (_shadowNode) {
        _shadowNode->setColor(_shadowColor);
        _shadowNode->setOpacity(static_cast<uint8_t>(_shadowOpacity * _displayedOpacity));
        _shadowNode->setPosition(Point(_shadowOffset.width, _shadowOffset.height));
    }
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    // The colour is stored even when the size is not positive and nothing else changes.
    _effectColor = outlineColor;
    _effectColorF = toFloats(outlineColor);
    if (outlineSize <= 0)
        return;
    _outlineSize = outlineSize;
    // A TrueType label with a new size reloads its font with the outline baked in. A system-font
    // label strokes its texture in updateContent instead.
    if (_currentLabelType == LabelType::TTF) {
        if (_fontConfig.outlineSize != outlineSize) {
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            setTTFConfig(config);
            initProgram();
        }
    }
    _currLabelEffect = LabelEffect::OUTLINE;
    // The text must be laid out or rasterized again for the outline to appear.
    _contentDirty = true;
}

void Label::enableGlow(const Color4B& glowColor)
{
    // Glow exists only for distance-field labels; on others the call does nothing.
    if (!_useDistanceField)
        return;
    _currLabelEffect = LabelEffect::GLOW;
    _effectColor = glowColor;
    _effectColorF = toFloats(glowColor);
    initProgram();
}

// Also turns the shadow off and removes the system-font shadow sprite, so every effect ends here.
void Label::disableEffect()
{
    // Only a TrueType label draws its outline from its font; the others keep their own font.
    if (_currLabelEffect == LabelEffect::OUTLINE && _currentLabelType == LabelType::TTF) {
        _fontConfig.outlineSize = 0;
        setTTFConfig(_fontConfig);
    }
    _currLabelEffect = LabelEffect::NORMAL;
    initProgram();
    _contentDirty = true;
    _shadowEnabled = false;
    if (_shadowNode) {
        Node::removeChild(_shadowNode, true);
        _shadowNode = nullptr;
    }
}

// The float form feeds the TrueType text colour uniform in onDraw; visit compares the byte form
// against the rasterized colour.
void Label::setTextColor(const Color4B& color)
{
    _textColor = color;
    _textColorF = toFloats(color);
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    _fontDefinition = textDefinition;
    // A shadow in the definition becomes the label's own black shadow, with alpha 255 × opacity
    // truncated (0.5 gives 127). It is cleared in the stored copy so the texture is not drawn with
    // it.
    if (_fontDefinition._shadow._shadowEnabled) {
        _fontDefinition._shadow._shadowEnabled = false;
        enableShadow(Color4B(0, 0, 0, static_cast<unsigned char>(255 * textDefinition._shadow._shadowOpacity)),
                     textDefinition._shadow._shadowOffset, static_cast<int>(textDefinition._shadow._shadowBlur));
    }
    // From now on updateContent uses this definition as is.
    _fontDefinitionExplicit = true;
    _contentDirty = true;
}

void Label::updateColor()
{
    // Returns for a label that never had a font atlas, which has no quads of its own.
    if (!_textureAtlas)
        return;
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // With premultiplied textures each channel is scaled by opacity: red 255 at opacity 128
    // becomes 128.
    if (_isOpacityModifyRGB) {
        color.r = static_cast<unsigned char>(color.r * _displayedOpacity / 255.0f);
        color.g = static_cast<unsigned char>(color.g * _displayedOpacity / 255.0f);
        color.b = static_cast<unsigned char>(color.b * _displayedOpacity / 255.0f);
    }
    for (SpriteBatchNode* batch : _batchNodes) {
        TextureAtlas* atlas = batch->getTextureAtlas();
        V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        const ssize_t count = atlas->getTotalQuads();
        for (ssize_t i = 0; i < count; ++i) {
            quads[i].bl.colors = color;
            quads[i].br.colors = color;
            quads[i].tl.colors = color;
            quads[i].tr.colors = color;
            atlas->updateQuad(&quads[i], i);
        }
    }
}

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    // Multiplies the label's own colour by the parent's: 200 × 128 / 255 ≈ 100.4, truncated to
    // 100.
    _displayedColor.r = static_cast<unsigned char>(_realColor.r * parentColor.r / 255.0f);
    _displayedColor.g = static_cast<unsigned char>(_realColor.g * parentColor.g / 255.0f);
    _displayedColor.b = static_cast<unsigned char>(_realColor.b * parentColor.b / 255.0f);
    updateColor();
    if (_textSprite) {
        _textSprite->updateDisplayedColor(_displayedColor);
        if (_shadowNode)
            _shadowNode->updateDisplayedColor(_displayedColor);
    }
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    // Same blend for opacity; atlas quads are recoloured and system-font sprites receive the new
    // value.
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255.0f);
    updateColor();
    if (_textSprite) {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowNode)
            _shadowNode->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    _isOpacityModifyRGB = isOpacityModifyRGB;
    // Reaches every child, pages and handed-out letters included.
    for (Node* child : _children)
        child->setOpacityModifyRGB(isOpacityModifyRGB);
    if (_reusedLetter)
        _reusedLetter->setOpacityModifyRGB(true);
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    // The flag makes text and shadow sprites created later take this blend function too; onDraw
    // uses it for atlas text.
    _blendFuncDirty = true;
    if (_textSprite) {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode)
            _shadowNode->setBlendFunc(blendFunc);
    }
}

// ---- letters ----

Sprite* Label::getLetter(int lettetIndex)
{
    // A pending system-font switch is applied and nullptr returned, since the label no longer has
    // letters.
    if (_systemFontDirty) {
        updateFont();
        return nullptr;
    }
    if (_contentDirty)
        updateContent();
    if (!_fontAtlas || _currentLabelType == LabelType::STRING_TEXTURE || lettetIndex < 0
        || lettetIndex >= _layout.limitShowCount)
        return nullptr;
    const LetterInfo& info = _layout.lettersInfo[static_cast<size_t>(lettetIndex)];
    if (!info.def.validDefinition)
        return nullptr;
    // Each letter index gets at most one sprite; a later call returns the one already handed out.
    for (Sprite* existing : handedOutLetters())
        if (existing->getTag() == lettetIndex)
            return existing;
    const int page = info.def.textureID;
    if (page < 0 || static_cast<size_t>(page) >= _batchNodes.size())
        return nullptr;
    SpriteBatchNode* batch = _batchNodes[static_cast<size_t>(page)];
    Sprite* letter = Sprite::createWithTexture(_fontAtlas->getTexture(page),
                                               Rect(info.def.U, info.def.V, info.def.width, info.def.height));
    if (!letter)
        return nullptr;
    // The sprite joins its page with its letter index as tag and binds to the letter's existing
    // quad instead of adding one.
    letter->setBatchNode(batch);
    // LetterInfo positions are top-left corners; the sprite sits at the glyph's centre, so (10,
    // 30) with an 8×12 glyph gives (14, 24).
    letter->setPosition(Point(info.position.x + info.def.width / 2, info.position.y - info.def.height / 2));
    letter->setOpacity(_realOpacity);
    batch->addSpriteWithoutQuad(letter, info.atlasIndex, lettetIndex);
    return letter;
}

// ---- scale and size ----

void Label::setScale(float scale)
{
    Node::setScale(_useDistanceField ? scale * _fontScale : scale);
}

void Label::setScale(float scaleX, float scaleY)
{
    if (_useDistanceField)
        Node::setScale(scaleX * _fontScale, scaleY * _fontScale);
    else
        Node::setScale(scaleX, scaleY);
}

void Label::setScaleX(float scaleX)
{
    Node::setScaleX(_useDistanceField ? scaleX * _fontScale : scaleX);
}

void Label::setScaleY(float scaleY)
{
    Node::setScaleY(_useDistanceField ? scaleY * _fontScale : scaleY);
}

float Label::getScale() const
{
    return _useDistanceField ? Node::getScale() / _fontScale : Node::getScale();
}

float Label::getScaleX() const
{
    return _useDistanceField ? Node::getScaleX() / _fontScale : Node::getScaleX();
}

float Label::getScaleY() const
{
    return _useDistanceField ? Node::getScaleY() / _fontScale : Node::getScaleY();
}

const Size& Label::getContentSize() const
{
    // const_cast lets the size getter apply pending font and content updates, so the size matches
    // the current text.
    auto* self = const_cast<Label*>(this);
    if (_systemFontDirty)
        self->updateFont();
    if (_contentDirty)
        self->updateContent();
    return Node::getContentSize();
}

Rect Label::getBoundingBox() const
{
    // Called for its side effect: it brings the content size up to date before the box is
    // computed.
    getContentSize();
    return Node::getBoundingBox();
}

std::string Label::getDescription() const
{
    // The 16-bit copy keeps only the low half of a code point above U+FFFF (an emoji would print
    // as some other character): it is printed only where wrapping rewrote it, else the text as set.
    const unsigned short* current = _layout.currentUTF16String;
    bool rewritten = !_contentDirty && current && _originalUTF16String;
    if (rewritten) {
        size_t i = 0;
        // Walks both zero-terminated strings to the first differing unit or the shared terminator;
        // the check after it tells which one was reached.
        while (current[i] && current[i] == _originalUTF16String[i])
            ++i;
        rewritten = current[i] != _originalUTF16String[i];
    }
    char* utf8 = rewritten ? utf16ToUtf8(current) : nullptr;
    const std::string text = utf8 ? utf8 : _originalUTF8String;
    delete[] utf8;
    return StringUtils::format("<Label | Tag = %d, Label = '%s'>", _tag, text.c_str());
}

// ---- drawing ----

void Label::updateFont()
{
    if (_fontAtlas) {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
        _layout.fontAtlas = nullptr;
    }
    for (size_t i = 1; i < _batchNodes.size(); ++i)
        Node::removeChild(_batchNodes[i], true);
    _batchNodes.clear();
    _batchNodes.push_back(this);
    if (_textureAtlas)
        _textureAtlas->removeAllQuads();
    _currentLabelType = LabelType::STRING_TEXTURE;
    _contentDirty = true;
    _systemFontDirty = false;
}

// Handed-out letters are the Sprite children with non-negative tags, found on this label (the text
// and shadow sprites excluded) and on every extra page. Page batch nodes are not Sprites, so the
// cast drops them.
std::vector<Sprite*> Label::handedOutLetters() const
{
    std::vector<Sprite*> letters;
    for (Node* child : _children) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && child->getTag() >= 0 && sprite != _textSprite && sprite != _shadowNode)
            letters.push_back(sprite);
    }
    for (size_t page = 1; page < _batchNodes.size(); ++page) {
        for (Node* child : _batchNodes[page]->getChildren()) {
            auto* sprite = dynamic_cast<Sprite*>(child);
            if (sprite && child->getTag() >= 0)
                letters.push_back(sprite);
        }
    }
    return letters;
}

// Each tagged child updates its transform, so letters moved by the caller have their quads written
// before drawing.
void Label::updateLetterTransforms()
{
    for (Node* child : _children) {
        if (child->getTag() >= 0)
            child->updateTransform();
    }
    for (size_t page = 1; page < _batchNodes.size(); ++page) {
        for (Node* child : _batchNodes[page]->getChildren())
            if (child->getTag() >= 0)
                child->updateTransform();
    }
}

// Draws every page's quads in order from page 0, all with the same program and transform.
void Label::drawBatches(const Mat4& transform)
{
    GLProgram* program = getShaderProgram();
    program->setUniformsForBuiltins(transform);
    updateLetterTransforms();
    for (SpriteBatchNode* batch : _batchNodes)
        batch->getTextureAtlas()->drawQuads();
}

void Label::onDraw(const Mat4& transform, bool transformUpdated)
{
    // Nothing to draw when page 0 is the only page and holds no quads.
    if (!_textureAtlas || (_batchNodes.size() == 1 && _textureAtlas->getTotalQuads() == 0))
        return;
    GLProgram* program = getShaderProgram();
    if (!program)
        return;
    program->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    if (_currentLabelType == LabelType::TTF && _uniformTextColor >= 0)
        program->setUniformLocationWith4f(_uniformTextColor, _textColorF.r, _textColorF.g, _textColorF.b,
                                          _textColorF.a);
    if ((_currLabelEffect == LabelEffect::OUTLINE || _currLabelEffect == LabelEffect::GLOW)
        && _uniformEffectColor >= 0)
        program->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g, _effectColorF.b,
                                          _effectColorF.a);

    // The shadow pass swaps the label's colours for the shadow's and recolours every quad. It
    // draws with _shadowTransform, then restores and recolours before the main pass. Shadow
    // opacity 0.5 at displayed 200 draws the shadow at 100.
    if (_shadowEnabled && _shadowBlurRadius <= 0) {
        // The shadow first: the same quads in the shadow's colour, moved by its offset.
        const uint8_t oldOpacity = _displayedOpacity;
        const Color3B oldColor = _realColor;
        const Color3B oldDisplayed = _displayedColor;
        _displayedOpacity = static_cast<uint8_t>(_shadowOpacity * oldOpacity);
        _realColor = _shadowColor;
        _displayedColor = _shadowColor;
        updateColor();
        drawBatches(_shadowTransform);
        _displayedOpacity = oldOpacity;
        _realColor = oldColor;
        _displayedColor = oldDisplayed;
        updateColor();
        program->use();
    }
    drawBatches(transform);
}

// Takes a shortcut only for plain letters drawn with the standard program. Per-page change counts
// are compared with the counts seen last. If nothing changed, or a page exceeds the shared buffer,
// it returns false and onDraw draws from the atlas instead.
bool Label::queueChangedQuads(Renderer* renderer, const Mat4& transform)
{
    // Only plain letters: effects, shadows and other programs need uniforms of their own.
    if (!_textureAtlas || _currLabelEffect != LabelEffect::NORMAL || _shadowEnabled || _useDistanceField)
        return false;
    ShaderCache* shaders = ShaderCache::getInstance();
    if (!getShaderProgram() || getShaderProgram() != shaders->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR))
        return false;
    GLProgram* worldProgram = shaders->getProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    if (!worldProgram)
        return false;

    const size_t pages = _batchNodes.size();
    // Grows with the page count; new pages start at 0.
    _seenChangeCounts.resize(pages, 0);
    bool changed = false;
    for (size_t page = 0; page < pages; ++page) {
        const TextureAtlas* atlas = _batchNodes[page]->getTextureAtlas();
        if (atlas->getTotalQuads() > Renderer::VBO_SIZE)
            return false; // more than the shared buffer holds at once
        if (atlas->getChangeCount() != _seenChangeCounts[page]) {
            _seenChangeCounts[page] = atlas->getChangeCount();
            changed = true;
        }
    }
    // Unchanged letters are drawn from the atlas's own buffer, which needs no upload then.
    if (!changed)
        return false;

    // Changed letters join the frame's shared buffer, merged with every quad of the same
    // material: one upload and one draw for many changing labels instead of one of each per
    // label. Their atlas stays stale until a frame in which they are drawn unchanged.
    while (_quadCommands.size() < pages)
        _quadCommands.push_back(std::make_unique<QuadCommand>());
    for (size_t page = 0; page < pages; ++page) {
        const TextureAtlas* atlas = _batchNodes[page]->getTextureAtlas();
        if (atlas->getTotalQuads() <= 0)
            continue;
        const Texture2D* texture = atlas->getTexture();
        QuadCommand& command = *_quadCommands[page];
        // The program without MVP receives the transform here, so the renderer places these quads
        // in world space.
        command.init(_globalZOrder, texture ? texture->getName() : 0, worldProgram, _blendFunc, atlas->getQuads(),
                     atlas->getTotalQuads(), transform);
        renderer->addCommand(&command);
    }
    return true;
}

void Label::draw(Renderer* renderer, const Mat4& transform, bool transformUpdated)
{
    // Letters handed out as sprites write their moves into the atlas before it is looked at.
    updateLetterTransforms();
    if (queueChangedQuads(renderer, transform))
        return;
    _customCommand.init(_globalZOrder);
    // The transform is captured by value because the command runs later, during rendering.
    _customCommand.func = [this, transform, transformUpdated]() { onDraw(transform, transformUpdated); };
    renderer->addCommand(&_customCommand);
}

void Label::visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated)
{
    // An invisible or empty label returns before any update, so its children are not visited
    // either.
    if (!_visible || _originalUTF8String.empty())
        return;
    if (_systemFontDirty)
        updateFont();
    if (_contentDirty)
        updateContent();

    const bool dirty = parentTransformUpdated || _transformUpdated;
    // The shadow transform is rebuilt only when the shadow or a transform changed. It is parent ×
    // offset translation × node-to-parent, so the shadow is the label moved by the offset in the
    // parent's space.
    if (_shadowEnabled && _shadowBlurRadius <= 0 && (_shadowDirty || dirty)) {
        // The node's own transform with its position moved by the shadow offset.
        _shadowTransform = parentTransform
                           * glm::translate(Mat4(1.0f), glm::vec3(_shadowOffset.width, _shadowOffset.height, 0.0f))
                           * getNodeToParentTransform();
        _shadowDirty = false;
    }
    updateModelViewTransform(parentTransform, parentTransformUpdated);
    pushModelViewTransform();

    if (_textSprite) {
        // A text colour changed since the texture was made: make it once more, in that colour.
        const Color3B textColor(_textColor.r, _textColor.g, _textColor.b);
        // Rasterizes again only when the colour differs from both the rasterized colour and the
        // definition's fill.
        if (textColor != _renderedTextColor && textColor != _fontDefinition._fontFillColor) {
            _fontDefinition._fontFillColor = textColor;
            updateContent();
        }
        // The shadow is visited before the text, so it draws underneath.
        if (_shadowEnabled && !_shadowNode)
            createShadowSpriteForSystemFont();
        if (_shadowNode)
            _shadowNode->visit(renderer, _modelViewTransform, dirty);
        // Checked again because updateContent may have removed the text sprite without making a
        // new one.
        if (_textSprite)
            _textSprite->visit(renderer, _modelViewTransform, dirty);
    } else {
        draw(renderer, _modelViewTransform, dirty);
    }

    popModelViewTransform();
    _orderOfArrival = 0;
}

} // namespace engine
