#pragma once

#include <string>

#include "engine/platform/IMEDelegate.h"
#include "engine/widgets/ControlButton.h"

namespace engine::extension {

class EditBox;
class EditBoxImpl;
class Scale9Sprite;

// Hears when editing begins, when the text changes and when editing ends.
class EditBoxDelegate
{
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox* editBox) {}
    virtual void editBoxEditingDidEnd(EditBox* editBox) {}
    virtual void editBoxTextChanged(EditBox* editBox, const std::string& text) {}
    // Sent after "did end" on every end of editing, the return key or not.
    virtual void editBoxReturn(EditBox* editBox) {}
};

// A single-line text box: a button with a nine-slice background that shows its text (or a
// placeholder) and, when tapped, edits through the platform's text field, moving the view up
// when the keyboard would cover it.
class EditBox : public ControlButton, public IMEDelegate
{
public:
    enum class InputMode
    {
        ANY = 0,
        EMAIL_ADDRESS = 1,
        NUMERIC = 2,
        PHONE_NUMBER = 3,
        URL = 4,
        DECIMAL = 5,
        SINGLE_LINE = 6,
    };

    enum class InputFlag
    {
        PASSWORD = 0,
        SENSITIVE = 1,
        INITIAL_CAPS_WORD = 2,
        INITIAL_CAPS_SENTENCE = 3,
        INITIAL_CAPS_ALL_CHARACTERS = 4,
    };

    enum class KeyboardReturnType
    {
        DEFAULT = 0,
        DONE = 1,
        SEND = 2,
        SEARCH = 3,
        GO = 4,
    };

    // The pressed and disabled backgrounds may be null. Null when initialisation fails.
    static EditBox* create(const Size& size, Scale9Sprite* normalBackground, Scale9Sprite* pressedBackground = nullptr,
                           Scale9Sprite* disabledBackground = nullptr);

    ~EditBox() override;

    bool initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* background);

    void setDelegate(EditBoxDelegate* delegate);
    EditBoxDelegate* getDelegate() const { return _delegate; }

    // Null texts are ignored.
    void setText(const char* text);
    std::string getText() const;
    void setPlaceHolder(const char* text);
    const std::string& getPlaceHolder() const { return _placeHolder; }

    void setFontName(const std::string& fontName);
    void setFontSize(int fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceholderFontColor(const Color3B& color);
    void setInputMode(InputMode inputMode);
    void setInputFlag(InputFlag inputFlag);
    void setMaxLength(int maxLength);
    int getMaxLength() const { return _maxLength; }
    void setReturnType(KeyboardReturnType returnType);

    EditBoxImpl* getImpl() const { return _impl; }
    float getAdjustHeight() const { return _adjustHeight; }

    // ---- Node ----
    void setPosition(const Point& position) override;
    using ControlButton::setPosition;
    void setVisible(bool visible) override;
    void setContentSize(const Size& size) override;
    void setAnchorPoint(const Point& anchorPoint) override;
    using ControlButton::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, bool parentTransformUpdated) override;
    void onEnter() override;
    void onExit() override;

    // ---- IMEDelegate: the keyboard's notices ----
    void keyboardWillShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidShow(IMEKeyboardNotificationInfo& info) override;
    void keyboardWillHide(IMEKeyboardNotificationInfo& info) override;
    void keyboardDidHide(IMEKeyboardNotificationInfo& info) override;

protected:
    EditBox() = default;

    void touchDownAction(Ref* sender, EventType controlEvent);
    void updatePosition(float dt);

    float _adjustHeight = 0.0f;
    EditBoxImpl* _impl = nullptr; // owned
    EditBoxDelegate* _delegate = nullptr; // not retained
    InputMode _editBoxInputMode = InputMode::SINGLE_LINE;
    InputFlag _editBoxInputFlag = InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
    KeyboardReturnType _keyboardReturnType = KeyboardReturnType::DEFAULT;
    std::string _text;
    std::string _placeHolder;
    std::string _fontName;
    std::string _placeholderFontName;
    int _fontSize = -1;
    int _placeholderFontSize = -1;
    Color3B _colText = Color3B::WHITE;
    Color3B _colPlaceHolder = Color3B::GRAY;
    int _maxLength = 0;
};

} // namespace engine::extension
