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
    // Replies sent with a route of their own (relayed and DHCP replies).
    struct Reply {
        std::vector<std::uint8_t> bytes;
        ReplyRoute route;
    };
    bool SendReply(std::span<const std::uint8_t> bytes, const ReplyRoute& route) override {
        replies.push_back({{bytes.begin(), bytes.end()}, route});
        return replyTaken;
    }
    std::vector<Sent> sent;
    std::vector<Reply> replies;
    bool replyTaken = true; // what SendReply says: false plays a send the system refused
};
