#pragma once

namespace engine {

// Stores `value` in `slot`, holding one reference to it and none to what was there before.
// The new value is retained first, so storing the value already held never frees it.
template <class T>
void assignRetained(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->retain();
    if (slot)
        slot->release();
    slot = value;
}

} // namespace engine
