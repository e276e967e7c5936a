#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/TableAddress.h"

// The binding a setup list row is made from: the device's MAC, the address handed to it,
// and the mask and gateway its replies carry.
struct SetupEntry {
    MacAddress m_mac;
    Ipv4Address m_ip;
    TableAddress m_mask;
    TableAddress m_gateway;

    bool operator==(const SetupEntry&) const = default;
};
