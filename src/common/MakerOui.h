#pragma once

#include "common/MacAddress.h"

#include <cstdint>

// The build setting TARNWICK_MAKER_OUI (CMakeLists.txt) is the one place the prefix is set.
#ifndef TARNWICK_MAKER_OUI
#error "TARNWICK_MAKER_OUI is set by the build"
#endif

namespace bootp {
// The first three octets of the maker's adapters, in MAC text form ("XX-XX-XX"). The request
// history marks these devices, and the maker filter lets only these through.
inline constexpr char kMakerOuiPrefix[] = TARNWICK_MAKER_OUI;
static_assert(sizeof(kMakerOuiPrefix) == 9, "the maker's OUI prefix is 8 characters, XX-XX-XX");

namespace makeroui {
constexpr int DigitValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
constexpr std::uint8_t Octet(int i) {
    return std::uint8_t(DigitValue(kMakerOuiPrefix[3 * i]) * 16 +
                        DigitValue(kMakerOuiPrefix[3 * i + 1]));
}
// The build accepts only upper-case hex octets joined by "-" (src/CMakeLists.txt), the form
// a MAC's text has, so comparing the octets is comparing the first 8 characters of the text.
static_assert(DigitValue(kMakerOuiPrefix[0]) >= 0 && DigitValue(kMakerOuiPrefix[1]) >= 0 &&
                  kMakerOuiPrefix[2] == '-' && DigitValue(kMakerOuiPrefix[3]) >= 0 &&
                  DigitValue(kMakerOuiPrefix[4]) >= 0 && kMakerOuiPrefix[5] == '-' &&
                  DigitValue(kMakerOuiPrefix[6]) >= 0 && DigitValue(kMakerOuiPrefix[7]) >= 0,
              "the maker's OUI prefix is three upper-case hex octets joined by '-'");
} // namespace makeroui

inline bool IsMakerMac(const MacAddress& mac) {
    const MacAddress::Octets& o = mac.octets();
    return o[0] == makeroui::Octet(0) && o[1] == makeroui::Octet(1) && o[2] == makeroui::Octet(2);
}
} // namespace bootp
