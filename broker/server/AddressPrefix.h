#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The network a peer's address belongs to, as one host usually holds it: the /24 of an IPv4
// address (an IPv4 address mapped into IPv6 counts as IPv4) and the /64 of an IPv6 address.
// Limits that count "one place" count by it, so one host with many addresses is still one.
// Text that is not an address is returned as it is.
std::string addressPrefix(const std::string& address);

// One of the networks an address lies in, and how many times the bound of the narrowest one
// it may hold: a wider network is given more, but never without bound.
struct NetworkPrefix
{
    std::string text;
    size_t scale = 1;
    bool operator==(const NetworkPrefix& o) const { return text == o.text && scale == o.scale; }
};

// The networks an address lies in, narrowest first: /24 and /16 for IPv4; /64, /56 and /48 for
// IPv6 (what one home, one site and one customer are often given). Text that is not an address
// is one network of its own.
std::vector<NetworkPrefix> addressPrefixes(const std::string& address);

// The IPv6 /32 around a /48 (the widest of addressPrefixes), where a provider's customers lie: the
// choice of whom to turn away counts it, so many /48s of one provider are not taken for many
// players. False for any other network.
bool providerPrefix(const NetworkPrefix& widest, NetworkPrefix* out);

// An IPv4 address as a network of its own, the narrowest the choice of whom to turn away counts
// (an IPv6 host's is its /64): a flood from a few addresses of a player's own /24 holds more on
// each than the player does. False for an IPv6 address or text that is not an address.
bool hostPrefix(const std::string& address, NetworkPrefix* out);
