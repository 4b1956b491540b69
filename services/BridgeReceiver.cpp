/*
 * Stores one receiver pointer; set replaces it without owning or deleting the previous one.
 */
#include "services/BridgeReceiver.h"

namespace {
BridgeReceiver* s_receiver = nullptr;
} // namespace

BridgeReceiver* BridgeReceiver::get()
{
    return s_receiver;
}

void BridgeReceiver::set(BridgeReceiver* receiver)
{
    s_receiver = receiver;
}
