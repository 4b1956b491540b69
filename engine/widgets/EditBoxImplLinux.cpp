#include "engine/widgets/EditBoxImplLinux.h"

#include <vector>

#include "engine/2d/LayerColor.h"
#include "engine/2d/text/LabelProtocol.h"
#include "engine/base/EngineContext.h"
#include "engine/base/FittedText.h"
#include "engine/base/Graphemes.h"
#include "engine/base/Log.h"
#include "engine/platform/GLView.h"
#include "engine/widgets/LabelMaker.h"

namespace engine::extension {

const char* const EditBoxImplLinux::kBullet = "\xE2\x97\x8F"; // U+25CF

namespace {

constexpr int kLabelZOrder = 9999;
// The object replacement character, which a field may hold for attachments.
const char* const kObjectReplacement = "\xEF\xBF\xBC";

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Well-formed UTF-8: no stray continuation bytes, no truncated or overlong sequences, no
// surrogates and nothing past U+10FFFF.
bool isValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(n))
                return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        static const uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Characters (code points) of well-formed UTF-8 text.
size_t countCharacters(const std::string& text)
{
    size_t count = 0;
    for (char c : text) {
        if (!isContinuation(static_cast<unsigned char>(c)))
            ++count;
    }
    return count;
}

void eraseLastCharacter(std::string& text)
{
    size_t end = text.size();
    while (end > 0 && isContinuation(static_cast<unsigned char>(text[end - 1])))
        --end;
    text.erase(end > 0 ? end - 1 : 0);
}

void setString(Node* label, const std::string& text)
{
    if (auto* protocol = dynamic_cast<LabelProtocol*>(label))
        protocol->setString(text);
}

PlatformView* platformView()
{
    EngineContext* context = EngineContext::get();
    GLView* view = context ? context->getOpenGLView() : nullptr;
    return view ? view->getPlatformView() : nullptr;
}

} // namespace

EditBoxImpl* EditBoxImpl::create(EditBox* editBox)
{
    return new EditBoxImplLinux(editBox);
}

EditBoxImplLinux::EditBoxImplLinux(EditBox* editBox)
    : EditBoxImpl(editBox)
{
}

EditBoxImplLinux::~EditBoxImplLinux()
{
    // A box destroyed while editing leaves no field behind for the platform to call.
    if (PlatformView* view = platformView()) {
        if (view->activeTextField() == this) {
            view->setActiveTextField(nullptr);
            view->resignFirstResponder();
        }
    }
    if (_label)
        _label->release();
    if (_labelPlaceHolder)
        _labelPlaceHolder->release();
    if (_field)
        _field->release();
}

Node* EditBoxImplLinux::getCaret() const
{
    return _caret;
}

bool EditBoxImplLinux::initWithSize(const Size& size)
{
    GLView* glview = EngineContext::get() ? EngineContext::get()->getOpenGLView() : nullptr;
    _inRetinaMode = glview && glview->getContentScaleFactor() == 2.0f;
    const float scaleY = glview ? glview->getScaleY() : 1.0f;
    float frameHeight = size.height * scaleY;
    if (_inRetinaMode)
        frameHeight /= 2.0f;
    // The field's own font is sized to its frame; the labels take two thirds of that.
    _fieldFontSize = frameHeight * 2.0f / 3.0f;

    LabelMaker* maker = LabelMaker::get();
    const int labelSize = static_cast<int>(_fieldFontSize * 2.0f / 3.0f);
    _label = maker->createWithSystemFont("", _fieldFontName, static_cast<float>(labelSize));
    if (_label) {
        _label->retain();
        _label->setAnchorPoint(Point(0.0f, 0.5f));
        maker->setTextColor(_label, Color3B::WHITE);
        _label->setVisible(false);
        _editBox->addChild(_label, kLabelZOrder);
    }
    _labelPlaceHolder = maker->createWithSystemFont("", _fieldFontName, static_cast<float>(labelSize));
    if (_labelPlaceHolder) {
        _labelPlaceHolder->retain();
        _labelPlaceHolder->setAnchorPoint(Point(0.0f, 0.5f));
        _labelPlaceHolder->setColor(Color3B::GRAY);
        _editBox->addChild(_labelPlaceHolder, kLabelZOrder);
    }

    _field = Node::create();
    _field->retain();
    _field->setVisible(false);
    _editBox->addChild(_field, kLabelZOrder);
    _fieldLabel = maker->createWithSystemFont("", _fieldFontName, static_cast<float>(labelSize));
    if (_fieldLabel) {
        _fieldLabel->setAnchorPoint(Point(0.0f, 0.5f));
        _field->addChild(_fieldLabel);
    }
    _caret = LayerColor::create(Color4B(255, 255, 255, 255), 2.0f, 1.0f);
    _field->addChild(_caret);

    setFont(_fieldFontName, labelSize);
    setPlaceholderFont(_fieldFontName, labelSize);
    setContentSize(size);
    return true;
}

void EditBoxImplLinux::setFont(const std::string& fontName, int fontSize)
{
    GLView* glview = EngineContext::get() ? EngineContext::get()->getOpenGLView() : nullptr;
    const float scaleX = glview ? glview->getScaleX() : 1.0f;
    _fieldFontSize = static_cast<float>(fontSize) * scaleX / (_inRetinaMode ? 2.0f : 1.0f);
    // An empty name is the system font; a name the system lacks falls back to it when drawn.
    _fieldFontName = fontName;

    LabelMaker* maker = LabelMaker::get();
    for (Node* label : {_label, _labelPlaceHolder, _fieldLabel}) {
        if (!label)
            continue;
        maker->setSystemFontName(label, fontName);
        maker->setSystemFontSize(label, static_cast<float>(fontSize));
    }
    _fieldShown.clear();
    refreshField();
}

void EditBoxImplLinux::setFontColor(const Color3B& color)
{
    _fieldColor = color;
    LabelMaker* maker = LabelMaker::get();
    if (_fieldLabel)
        maker->setTextColor(_fieldLabel, color);
    if (_caret)
        _caret->setColor(color);
    if (_label)
        maker->setTextColor(_label, color);
}

void EditBoxImplLinux::setPlaceholderFont(const std::string&, int) {}

void EditBoxImplLinux::setPlaceholderFontColor(const Color3B& color)
{
    if (_labelPlaceHolder)
        _labelPlaceHolder->setColor(color);
}

void EditBoxImplLinux::setInputMode(EditBox::InputMode inputMode)
{
    // The kinds of a phone's keyboard: email 7, decimal pad 8, phone pad 5, URL 3, default 0.
    switch (inputMode) {
    case EditBox::InputMode::EMAIL_ADDRESS:
        _keyboardType = 7;
        break;
    case EditBox::InputMode::NUMERIC:
    case EditBox::InputMode::DECIMAL:
        _keyboardType = 8;
        break;
    case EditBox::InputMode::PHONE_NUMBER:
        _keyboardType = 5;
        break;
    case EditBox::InputMode::URL:
        _keyboardType = 3;
        break;
    default:
        _keyboardType = 0;
        break;
    }
}

void EditBoxImplLinux::setInputFlag(EditBox::InputFlag inputFlag)
{
    switch (inputFlag) {
    case EditBox::InputFlag::PASSWORD:
        _secure = true;
        _fieldShown.clear();
        break;
    case EditBox::InputFlag::SENSITIVE:
        _autocorrectionType = 1;
        break;
    case EditBox::InputFlag::INITIAL_CAPS_WORD:
        _autocapitalizationType = 1;
        break;
    case EditBox::InputFlag::INITIAL_CAPS_SENTENCE:
        _autocapitalizationType = 2;
        break;
    case EditBox::InputFlag::INITIAL_CAPS_ALL_CHARACTERS:
        _autocapitalizationType = 3;
        break;
    }
}

void EditBoxImplLinux::setMaxLength(int maxLength)
{
    _maxTextLength = maxLength;
}

void EditBoxImplLinux::setReturnType(EditBox::KeyboardReturnType returnType)
{
    // done 9, send 7, search 6, go 1, default 0
    switch (returnType) {
    case EditBox::KeyboardReturnType::DONE:
        _returnKeyType = 9;
        break;
    case EditBox::KeyboardReturnType::SEND:
        _returnKeyType = 7;
        break;
    case EditBox::KeyboardReturnType::SEARCH:
        _returnKeyType = 6;
        break;
    case EditBox::KeyboardReturnType::GO:
        _returnKeyType = 1;
        break;
    default:
        _returnKeyType = 0;
        break;
    }
}

void EditBoxImplLinux::setText(const std::string& text)
{
    if (text != _text) {
        _text = text;
        refreshField();
    }
    refreshInactiveText();
}

std::string EditBoxImplLinux::getText()
{
    std::string text = _text;
    for (size_t at = text.find(kObjectReplacement); at != std::string::npos; at = text.find(kObjectReplacement, at))
        text.erase(at, 3);
    return text;
}

void EditBoxImplLinux::setPlaceHolder(const std::string& text)
{
    _placeholder = text;
    setString(_labelPlaceHolder, text);
}

void EditBoxImplLinux::doAnimationWhenKeyboardMove(float duration, float distance)
{
    if (!isEditing() && distance >= 0)
        return;
    if (PlatformView* view = platformView())
        view->doAnimationWhenKeyboardMoveWithDuration(duration, distance);
}

void EditBoxImplLinux::setPosition(const Point& position)
{
    _position = position;
}

void EditBoxImplLinux::setAnchorPoint(const Point& anchorPoint)
{
    _anchorPoint = anchorPoint;
    setPosition(_position);
}

void EditBoxImplLinux::setVisible(bool) {}

void EditBoxImplLinux::setContentSize(const Size& size)
{
    _contentSize = size;
    const Point labelPosition(kTextInset, size.height / 2.0f);
    if (_label)
        _label->setPosition(labelPosition);
    if (_labelPlaceHolder)
        _labelPlaceHolder->setPosition(labelPosition);
    if (_fieldLabel)
        _fieldLabel->setPosition(labelPosition);
    if (_caret)
        _caret->setContentSize(Size(2.0f, size.height * 0.6f));
    // The part of the text that fits depends on the width.
    _fieldShown.clear();
    refreshField();
}

void EditBoxImplLinux::updatePosition(float)
{
    // The field is a child of the box, so it already follows it.
}

void EditBoxImplLinux::visit()
{
    // A composition in progress shows after the text.
    if (_editState)
        refreshField();
}

void EditBoxImplLinux::onEnter()
{
    setInactiveText(getText());
}

// ---- inactive text ----

std::string EditBoxImplLinux::displayed(const std::string& text) const
{
    if (!_secure)
        return text;
    std::string bullets;
    for (size_t i = countCharacters(text); i > 0; --i)
        bullets += kBullet;
    return bullets;
}

void EditBoxImplLinux::setInactiveText(const std::string& text)
{
    if (!_label)
        return;
    // A long text is shortened to the box's width, less the insets, as every fitted text is:
    // its longest start that fits, between whole characters, with an ellipsis.
    // Measured through the label itself, whatever kind the label maker gives; the last one
    // measured is often the one shown, and setting it again would lay it out once more.
    const float maxWidth = _editBox->getContentSize().width - 2.0f * kTextInset;
    std::string measured;
    const std::string shown = FittedText::shortened(displayed(text), [&](const std::string& candidate) {
        setString(_label, candidate);
        measured = candidate;
        return _label->getContentSize().width <= maxWidth;
    });
    if (shown != measured)
        setString(_label, shown);
}

void EditBoxImplLinux::refreshInactiveText()
{
    if (_field && _field->isVisible())
        return;
    setInactiveText(getText());
    const bool empty = getText().empty();
    if (_labelPlaceHolder)
        _labelPlaceHolder->setVisible(empty);
    if (_label)
        _label->setVisible(!empty);
}

void EditBoxImplLinux::onEndEditing()
{
    if (_field)
        _field->setVisible(false);
    const bool empty = getText().empty();
    if (!empty)
        setInactiveText(getText());
    if (_label)
        _label->setVisible(!empty);
    if (_labelPlaceHolder)
        _labelPlaceHolder->setVisible(empty);
}

// ---- the field ----

void EditBoxImplLinux::refreshField()
{
    if (!_field)
        return;
    std::string shown = displayed(_text);
    if (_editState) {
        if (PlatformView* view = platformView())
            shown += view->markedText();
    }
    if (shown != _fieldShown || shown.empty()) {
        _fieldShown = shown;
        showTail(shown);
    }
    const float textWidth = _fieldLabel ? _fieldLabel->getContentSize().width * _fieldLabel->getScaleX() : 0.0f;
    if (_caret) {
        _caret->setPosition(Point(kTextInset + textWidth, _contentSize.height * 0.2f));
        _caret->setColor(_fieldColor);
    }
}

void EditBoxImplLinux::showTail(const std::string& shown)
{
    if (!_fieldLabel)
        return;
    setString(_fieldLabel, shown);
    // A text wider than the box scrolls: the field shows its end, where the caret is, and the
    // characters that no longer fit leave at the left.
    const float room = _contentSize.width - 2.0f * kTextInset;
    auto width = [this] { return _fieldLabel->getContentSize().width * _fieldLabel->getScaleX(); };
    if (room <= 0 || width() <= room)
        return;
    // Where each character as a reader sees it starts: the field never starts inside one.
    std::vector<size_t> starts{0};
    for (size_t end : Graphemes::ends(shown))
        starts.push_back(end);
    starts.pop_back();
    // The fewest leading characters to drop: dropping them all always fits.
    size_t fits = starts.size();
    size_t low = 1;
    while (low < fits) {
        const size_t mid = low + (fits - low) / 2;
        setString(_fieldLabel, shown.substr(starts[mid]));
        if (width() <= room)
            fits = mid;
        else
            low = mid + 1;
    }
    setString(_fieldLabel, fits < starts.size() ? shown.substr(starts[fits]) : std::string());
}

void EditBoxImplLinux::openKeyboard()
{
    if (_editState)
        return;
    PlatformView* view = platformView();
    // Another box that is editing ends first, with its own calls.
    if (view && view->activeTextField() && view->activeTextField() != this)
        view->activeTextField()->resignFirstResponder();

    if (_label)
        _label->setVisible(false);
    if (_labelPlaceHolder)
        _labelPlaceHolder->setVisible(false);
    _field->setVisible(true);

    _editBox->retain();
    _editState = true;
    if (view && view->isKeyboardShown())
        view->doAnimationWhenAnotherEditBeClicked();
    refreshField();
    if (_delegate)
        _delegate->editBoxEditingDidBegin(_editBox);
    // The delegate may have ended the editing already.
    if (_editState) {
        attachWithIME();
        if (view) {
            view->setActiveTextField(this);
            view->becomeFirstResponder();
        }
    }
    _editBox->release();
}

void EditBoxImplLinux::closeKeyboard()
{
    endEditing();
}

void EditBoxImplLinux::resignFirstResponder()
{
    endEditing();
}

bool EditBoxImplLinux::containsPoint(const Point& point) const
{
    const Size& size = _editBox->getContentSize();
    const Rect box = RectApplyAffineTransform(Rect(0, 0, size.width, size.height),
                                              _editBox->getNodeToWorldAffineTransform());
    return box.containsPoint(point);
}

void EditBoxImplLinux::didDetachWithIME()
{
    // Another receiver of typed text took over.
    endEditing();
}

void EditBoxImplLinux::endEditing()
{
    if (!_editState)
        return;
    _editState = false;
    EditBox* box = _editBox;
    box->retain();

    refreshInactiveText();
    // Both calls on every end of editing, focus loss included: the chat line relies on them.
    if (_delegate) {
        _delegate->editBoxEditingDidEnd(box);
        _delegate->editBoxReturn(box);
    }
    onEndEditing();

    detachWithIME();
    if (PlatformView* view = platformView()) {
        if (view->activeTextField() == this) {
            view->setActiveTextField(nullptr);
            view->resignFirstResponder();
        }
    }
    box->release();
}

void EditBoxImplLinux::insertText(const char* text, size_t len)
{
    if (!_editState || !text)
        return;
    std::string typed(text, len);
    if (typed == "\n") {
        // The return key ends the editing.
        endEditing();
        return;
    }
    // One line only: line breaks inside pasted text are dropped.
    std::string line;
    for (char c : typed) {
        if (c != '\n' && c != '\r')
            line += c;
    }
    if (line.empty())
        return;
    if (!isValidUtf8(line)) {
        log("EditBox: ignored text that is not UTF-8");
        return;
    }
    // The limit counts characters; a change that would pass it is refused whole.
    if (_maxTextLength >= 0 &&
        countCharacters(_text) + countCharacters(line) > static_cast<size_t>(_maxTextLength))
        return;
    _text += line;
    textChanged();
}

void EditBoxImplLinux::deleteBackward()
{
    if (!_editState || _text.empty())
        return;
    eraseLastCharacter(_text);
    textChanged();
}

void EditBoxImplLinux::textChanged()
{
    refreshField();
    if (!_delegate)
        return;
    _editBox->retain();
    _delegate->editBoxTextChanged(_editBox, getText());
    _editBox->release();
}

} // namespace engine::extension
