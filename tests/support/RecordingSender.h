#pragma once

#include "net/CBootpSender.h"
#include "wire/BootpMessage.h"

#include <vector>

// Keeps every datagram the model would have sent, with the interface it was meant for.
class RecordingSender : public CBootpSender {
public:
    struct Sent {
        BootpMessage message;
        int interfaceIndex;
    };
    void SendDatagram(const BootpMessage& message, int interfaceIndex) override {
        sent.push_back({message, interfaceIndex});
    }
    std::vector<Sent> sent;
};
