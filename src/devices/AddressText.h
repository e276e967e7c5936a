#pragma once

#include <QString>

#include <optional>

// Addresses as people write them in a plan, turned into the texts the setup list holds.
namespace addresstext {

// A MAC address in any of the usual forms: 00-1A-2B-3C-4D-5E, 00:1a:2b:3c:4d:5e,
// 001A2B3C4D5E or 001a.2b3c.4d5e. One-digit octets are allowed between separators. The
// result has two upper-case digits per octet joined by "-", the form a request's MAC text
// takes, so a bound row can match it. Empty when the text is none of these.
std::optional<QString> NormaliseMac(QStringView text);

// Dotted decimal: four parts of one to three decimal digits, each at most 255. The result
// has no leading zeros, as the table's IP fields write it. Empty when the text is not that.
std::optional<QString> NormaliseIpv4(QStringView text);

} // namespace addresstext
