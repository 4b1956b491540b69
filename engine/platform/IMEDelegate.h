#pragma once

#include <cstddef>
#include <string>

#include "engine/base/Geometry.h"

namespace engine {

// The keyboard's rectangles (design units) and the time its slide takes.
struct IMEKeyboardNotificationInfo
{
    Rect begin;
    Rect end;
    float duration = 0.0f;
};

// A receiver of typed text. Constructing one registers it with the dispatcher and destroying
// it unregisters it; only the attached delegate receives text, every one hears the keyboard.
class IMEDelegate
{
public:
    virtual ~IMEDelegate();

    virtual bool attachWithIME();
    virtual bool detachWithIME();

protected:
    friend class IMEDispatcher;

    IMEDelegate();

    virtual bool canAttachWithIME() { return false; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return false; }
    virtual void didDetachWithIME() {}

    virtual void insertText(const char* text, size_t len) {}
    virtual void deleteBackward() {}
    virtual const std::string& getContentText();

    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info) {}
};

} // namespace engine
