/*
 * Keeps the process-wide list of IME delegates and the one of them that is attached, and passes
 * text and keyboard notices to them. Delegates join and leave the list through their own
 * constructor and destructor. Attaching needs both the current and the new delegate to agree, and
 * each change of attachment runs the old delegate's didDetachWithIME before the new one's
 * didAttachWithIME.
 */
#include "engine/platform/IMEDispatcher.h"

#include <algorithm>

namespace engine {

IMEDelegate::IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->addDelegate(this);
}

IMEDelegate::~IMEDelegate()
{
    IMEDispatcher::sharedDispatcher()->removeDelegate(this);
}

bool IMEDelegate::attachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME()
{
    return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

const std::string& IMEDelegate::getContentText()
{
    static const std::string empty;
    return empty;
}

IMEDispatcher* IMEDispatcher::sharedDispatcher()
{
    // Never destroyed: delegates with static lifetime unregister during exit.
    static IMEDispatcher* instance = new IMEDispatcher();
    return instance;
}

bool IMEDispatcher::isRegistered(const IMEDelegate* delegate) const
{
    return std::find(_delegates.begin(), _delegates.end(), delegate) != _delegates.end();
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate)
{
    if (delegate && !isRegistered(delegate))
        _delegates.push_back(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate)
{
    if (!delegate || !isRegistered(delegate))
        return;
    // The attachment is cleared without calling didDetachWithIME; from the destructor a virtual
    // call would no longer reach the derived class.
    if (_attached == delegate)
        _attached = nullptr;
    _delegates.erase(std::remove(_delegates.begin(), _delegates.end(), delegate), _delegates.end());
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate)
{
    if (!delegate || !isRegistered(delegate))
        return false;
    if (_attached) {
        // The current delegate must agree to let go and the new one to take over; either refusal
        // leaves the attachment unchanged. Re-attaching the attached delegate runs its
        // didDetachWithIME, then its didAttachWithIME.
        if (!_attached->canDetachWithIME() || !delegate->canAttachWithIME())
            return false;
        IMEDelegate* old = _attached;
        // Cleared before the callback, so the old delegate no longer sees itself attached while it
        // is told.
        _attached = nullptr;
        old->didDetachWithIME();
    } else if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate)
{
    // Only the attached delegate can detach, and only if it agrees.
    if (!delegate || delegate != _attached || !delegate->canDetachWithIME())
        return false;
    _attached = nullptr;
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t len)
{
    // Null or empty text is dropped, as is any text when no delegate is attached.
    if (text && len > 0 && _attached)
        _attached->insertText(text, len);
}

void IMEDispatcher::dispatchDeleteBackward()
{
    if (_attached)
        _attached->deleteBackward();
}

const std::string& IMEDispatcher::getContentText()
{
    static const std::string empty;
    return _attached ? _attached->getContentText() : empty;
}

template <typename F>
void IMEDispatcher::forEachDelegate(F f)
{
    // A delegate may unregister itself or another while it is told: walk a copy and skip
    // those that are gone.
    std::vector<IMEDelegate*> snapshot = _delegates;
    for (IMEDelegate* d : snapshot) {
        if (isRegistered(d))
            f(d);
    }
}

void IMEDispatcher::dispatchKeyboardWillShow(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&](IMEDelegate* d) { d->keyboardWillShow(info); });
}

void IMEDispatcher::dispatchKeyboardDidShow(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&](IMEDelegate* d) { d->keyboardDidShow(info); });
}

void IMEDispatcher::dispatchKeyboardWillHide(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&](IMEDelegate* d) { d->keyboardWillHide(info); });
}

void IMEDispatcher::dispatchKeyboardDidHide(IMEKeyboardNotificationInfo& info)
{
    forEachDelegate([&](IMEDelegate* d) { d->keyboardDidHide(info); });
}

} // namespace engine
