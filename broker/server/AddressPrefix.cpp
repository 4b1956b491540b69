#include "broker/server/AddressPrefix.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

std::string addressPrefix(const std::string& address)
{
    in_addr v4{};
    in6_addr v6{};
    char text[INET6_ADDRSTRLEN] = "";
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) {
        v4.s_addr &= htonl(0xFFFFFF00u);
        ::inet_ntop(AF_INET, &v4, text, sizeof(text));
        return std::string(text) + "/24";
    }
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        v4.s_addr &= htonl(0xFFFFFF00u);
        ::inet_ntop(AF_INET, &v4, text, sizeof(text));
        return std::string(text) + "/24";
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    ::inet_ntop(AF_INET6, &v6, text, sizeof(text));
    return std::string(text) + "/64";
}
