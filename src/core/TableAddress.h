#pragma once

#include "common/Ipv4Address.h"

#include <QString>
#include <QStringView>

// A subnet mask or gateway as the device table holds it: an address, or blank. A row made
// from a heard request takes the chosen adapter's mask and gateway, which are empty until an
// adapter has been chosen; such a row shows them empty, and its replies carry 0.0.0.0.
class TableAddress {
public:
    constexpr TableAddress() = default; // blank
    // An address from an address field or a file is never blank: a blank field reads 0.0.0.0.
    constexpr TableAddress(Ipv4Address address) : m_address(address), m_bBlank(false) {}

    // The host parameters' text (HostNetworkParams), read as a reply reads it; an empty text
    // is blank.
    static TableAddress FromHostText(QStringView text) {
        return text.isEmpty() ? TableAddress() : TableAddress(Ipv4Address::FromLenientText(text));
    }

    bool isBlank() const { return m_bBlank; }
    // What a reply carries: 0.0.0.0 for a blank one.
    Ipv4Address address() const { return m_address; }
    // What the table shows and the files hold: empty for a blank one.
    QString toText() const { return m_bBlank ? QString() : m_address.toText(); }

    bool operator==(const TableAddress&) const = default;

private:
    Ipv4Address m_address;
    bool m_bBlank = true;
};
