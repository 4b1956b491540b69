/*
 * Declares the singleton that holds the registered IME delegates and the current attachment;
 * delegates add and remove themselves, and attach and detach go through it.
 */
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/platform/IMEDelegate.h"

namespace engine {

// Routes typed text to the one attached delegate and keyboard notices to every registered
// delegate. The dispatcher does not own its delegates.
class IMEDispatcher
{
public:
    // Made on the first call and never freed.
    static IMEDispatcher* sharedDispatcher();

    void addDelegate(IMEDelegate* delegate);
    void removeDelegate(IMEDelegate* delegate);
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);

    void dispatchInsertText(const char* text, size_t len);
    void dispatchDeleteBackward();
    const std::string& getContentText();

    void dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info);
    void dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info);

    bool isAnyDelegateAttachedWithIME() const { return _attached != nullptr; }
    IMEDelegate* getAttachedDelegate() const { return _attached; }
    size_t getDelegateCount() const { return _delegates.size(); }

private:
    IMEDispatcher() = default;
    bool isRegistered(const IMEDelegate* delegate) const;

    template <typename F>
    void forEachDelegate(F f);

    // Registration order with no duplicates or nulls; keyboard notices follow this order.
    std::vector<IMEDelegate*> _delegates;
    // Null or a registered delegate; removing that delegate clears it.
    IMEDelegate* _attached = nullptr;
};

} // namespace engine
