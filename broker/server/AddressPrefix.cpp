/*
 * Turns a peer's textual address into the networks that address-based limits count by: IPv4
 * (including IPv4 mapped into IPv6) by its /24 and /16, IPv6 by its /64, /56 and /48, each with a
 * scale. providerPrefix widens a /48 to its /32, and hostPrefix narrows IPv4 to the single host.
 */
#include "broker/server/AddressPrefix.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

std::string v4Prefix(in_addr v4, int bits)
{
    char text[INET_ADDRSTRLEN] = "";
    v4.s_addr &= htonl(0xFFFFFFFFu << (32 - bits));
    ::inet_ntop(AF_INET, &v4, text, sizeof(text));
    return std::string(text) + "/" + std::to_string(bits);
}

std::string v6Prefix(in6_addr v6, int bits)
{
    char text[INET6_ADDRSTRLEN] = "";
    // Whole bytes: every prefix counted here is a multiple of 8.
    std::memset(v6.s6_addr + bits / 8, 0, 16 - static_cast<size_t>(bits / 8));
    ::inet_ntop(AF_INET6, &v6, text, sizeof(text));
    return std::string(text) + "/" + std::to_string(bits);
}

} // namespace

std::vector<NetworkPrefix> addressPrefixes(const std::string& address)
{
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) != 1) {
        if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
            return {{address, 1}};
        if (!IN6_IS_ADDR_V4MAPPED(&v6))
            return {{v6Prefix(v6, 64), 1}, {v6Prefix(v6, 56), 2}, {v6Prefix(v6, 48), 4}};
        // A mapped address holds its IPv4 address in the last four bytes, so it falls through to
        // the IPv4 prefixes.
        std::memcpy(&v4, v6.s6_addr + 12, 4);
    }
    return {{v4Prefix(v4, 24), 1}, {v4Prefix(v4, 16), 4}};
}

std::string addressPrefix(const std::string& address)
{
    return addressPrefixes(address).front().text;
}

bool providerPrefix(const NetworkPrefix& widest, NetworkPrefix* out)
{
    const size_t slash = widest.text.find('/');
    // Only the /48 entry qualifies, recognised by its suffix text alone.
    if (slash == std::string::npos || widest.text.compare(slash, std::string::npos, "/48") != 0)
        return false;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, widest.text.substr(0, slash).c_str(), &v6) != 1)
        return false;
    *out = {v6Prefix(v6, 32), 16};
    return true;
}

bool hostPrefix(const std::string& address, NetworkPrefix* out)
{
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) != 1) {
        if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1 || !IN6_IS_ADDR_V4MAPPED(&v6))
            return false;
        std::memcpy(&v4, v6.s6_addr + 12, 4);
    }
    *out = {v4Prefix(v4, 32), 1};
    return true;
}
