#pragma once

#include <string>

#include "engine/platform/IMEDelegate.h"
#include "engine/platform/PlatformView.h"
#include "engine/widgets/EditBoxImpl.h"

namespace engine {
class LayerColor;
class Node;
} // namespace engine

namespace engine::extension {

// The edit box's platform side on the desktop: a text field drawn in the scene over the box
// (a label of the text being edited and a caret) in place of a phone's native field. It
// takes typed text, compositions and Backspace through the IME dispatcher while attached;
// Return, Escape and a touch outside the box end the editing. While the box is not being
// edited, two labels show its text (or bullets) and its placeholder.
class EditBoxImplLinux : public EditBoxImpl, public IMEDelegate, public PlatformTextField
{
public:
    // The space between the box's left edge and its text: clear of any frame drawn around the box.
    static constexpr float kTextInset = 16.0f;
    static const char* const kBullet;

    explicit EditBoxImplLinux(EditBox* editBox);
    ~EditBoxImplLinux() override;

    bool initWithSize(const Size& size) override;
    void setFont(const std::string& fontName, int fontSize) override;
    void setFontColor(const Color3B& color) override;
    void setPlaceholderFont(const std::string& fontName, int fontSize) override;
    void setPlaceholderFontColor(const Color3B& color) override;
    void setInputMode(EditBox::InputMode inputMode) override;
    void setInputFlag(EditBox::InputFlag inputFlag) override;
    void setMaxLength(int maxLength) override;
    int getMaxLength() override { return _maxTextLength; }
    void setReturnType(EditBox::KeyboardReturnType returnType) override;
    bool isEditing() override { return _editState; }
    void setText(const std::string& text) override;
    std::string getText() override;
    void setPlaceHolder(const std::string& text) override;
    void doAnimationWhenKeyboardMove(float duration, float distance) override;
    void openKeyboard() override;
    void closeKeyboard() override;
    void setPosition(const Point& position) override;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Point& anchorPoint) override;
    void updatePosition(float dt) override;
    void visit() override;
    void onEnter() override;
    void refreshInactiveText() override;
    void onEndEditing() override;

    // ---- PlatformTextField: the keyboard goes away (Return, Escape, a touch outside) ----
    void resignFirstResponder() override;
    // The field covers the box.
    bool containsPoint(const Point& point) const override;

    // ---- inspection ----
    Node* getLabel() const { return _label; }
    Node* getPlaceholderLabel() const { return _labelPlaceHolder; }
    Node* getField() const { return _field; }
    Node* getFieldLabel() const { return _fieldLabel; }
    Node* getCaret() const;
    bool isSecure() const { return _secure; }
    // The keyboard and return-key kinds a phone's keyboard would take.
    int getKeyboardType() const { return _keyboardType; }
    int getReturnKeyType() const { return _returnKeyType; }
    float getFieldFontSize() const { return _fieldFontSize; }

protected:
    // ---- IMEDelegate ----
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void didDetachWithIME() override;
    void insertText(const char* text, size_t len) override;
    void deleteBackward() override;
    const std::string& getContentText() override { return _text; }

    void setInactiveText(const std::string& text);
    // What a label shows for the text: the text, or one bullet per character.
    std::string displayed(const std::string& text) const;
    void textChanged();
    void refreshField();
    // The field label shows as much of the end of `shown` as the box holds.
    void showTail(const std::string& shown);
    void endEditing();

    Node* _label = nullptr;            // retained; a child of the box
    Node* _labelPlaceHolder = nullptr; // retained; a child of the box
    Node* _field = nullptr;            // retained; a child of the box, shown while editing
    Node* _fieldLabel = nullptr;       // a child of the field
    LayerColor* _caret = nullptr;      // a child of the field
    std::string _fieldShown;

    Size _contentSize;
    Point _position;
    Point _anchorPoint = Point(0.5f, 0.5f);
    int _maxTextLength = -1;
    bool _inRetinaMode = false;

    bool _editState = false;
    std::string _text;
    std::string _placeholder;
    bool _secure = false;
    std::string _fieldFontName;
    float _fieldFontSize = 0.0f;
    Color3B _fieldColor = Color3B::WHITE;
    int _keyboardType = 0;
    int _returnKeyType = 0;
    int _autocorrectionType = 0;
    int _autocapitalizationType = 0;
};

} // namespace engine::extension
