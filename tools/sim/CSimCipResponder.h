#pragma once

#include "wire/CipMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CSimDevice;

// The device's CIP objects: Identity (0x01), TCP/IP Interface (0xF5) and the maker's class
// 0x70, each with instance 1. Takes one message router request and gives the reply a device
// would give, with the general status a real device uses for what it does not have.
class CSimCipResponder {
public:
    CSimCipResponder(CSimDevice& device, int busyCount);

    struct Answer {
        std::vector<std::uint8_t> reply; // empty: the request is beyond any answer
        bool reboot = false;             // reboot once the reply is on its way
    };
    Answer Respond(const std::uint8_t* data, std::size_t length);

private:
    CipReply respond(const CipRequest& request, bool& reboot);
    CipReply getAttribute(const CipRequest& request);
    CipReply setAttribute(const CipRequest& request);
    CipReply getAttributesAll(const CipRequest& request);
    CipReply reset(const CipRequest& request, bool& reboot);

    CSimDevice& m_device;
    int m_nBusyLeft;
};
