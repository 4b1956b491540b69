#pragma once

#include <string>

// The network a peer's address belongs to, as one host usually holds it: the /24 of an IPv4
// address (an IPv4 address mapped into IPv6 counts as IPv4) and the /64 of an IPv6 address.
// Limits that count "one place" count by it, so one host with many addresses is still one.
// Text that is not an address is returned as it is.
std::string addressPrefix(const std::string& address);
