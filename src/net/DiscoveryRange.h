#pragma once

#include "common/Ipv4Address.h"

#include <QString>

#include <optional>
#include <vector>

// The addresses a discovery probes one by one: one address ("10.90.0.20"), a network in CIDR
// form ("10.90.0.0/24", its network and broadcast addresses left out from /30 down), or a
// span ("10.90.0.10-10.90.0.40"). At most kMaxAddresses, so a slip of the finger cannot start
// a scan of a whole network.
namespace discoveryrange {

inline constexpr std::size_t kMaxAddresses = 256;

// Empty when the text is none of the three forms or holds more than kMaxAddresses addresses;
// why (when given) then says which.
std::optional<std::vector<Ipv4Address>> Parse(const QString& text, QString* why = nullptr);

} // namespace discoveryrange
