#pragma once

#include <QLatin1StringView>

// The build setting TARNWICK_MAKER_OUI (CMakeLists.txt) is the one place the prefix is set.
#ifndef TARNWICK_MAKER_OUI
#error "TARNWICK_MAKER_OUI is set by the build"
#endif

namespace bootp {
// The first three octets of the maker's adapters, in MAC text form ("XX-XX-XX"). The request
// history marks these devices, and the maker filter lets only these through.
inline constexpr char kMakerOuiPrefix[] = TARNWICK_MAKER_OUI;
static_assert(sizeof(kMakerOuiPrefix) == 9, "the maker's OUI prefix is 8 characters, XX-XX-XX");

inline bool IsMakerMac(const QString& macText) {
    return macText.startsWith(QLatin1StringView(kMakerOuiPrefix, 8));
}
} // namespace bootp
