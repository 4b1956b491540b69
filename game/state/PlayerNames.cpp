/*
 * Turns a player's alias into its on-screen name. The blankness rule comes from the broker wire,
 * and the fallback word comes from the localized texts.
 */
#include "game/state/PlayerNames.h"

#include "broker/wire/BrokerWire.h"
#include "game/state/LocalizedStrings.h"

namespace PlayerNames {

bool isBlank(const std::string& alias)
{
    return brokerwire::isBlankAlias(alias);
}

std::string shown(const std::string& alias)
{
    return isBlank(alias) ? LocalizedStrings::getInstance()->getString("Nameless Player") : alias;
}

} // namespace PlayerNames
