#pragma once

#include "net/CBootpSender.h"
#include "wire/BootpMessage.h"
#include "wire/DhcpOptions.h"

#include <vector>

// Keeps every datagram the model would have sent, with its route. Tests read it in two views:
// sent, the 300-byte BOOTP datagrams broadcast to the client port (the replies to devices
// answered from their link, the replies of the table's commands, the resets), and replies,
// what answers a request by a way of its own (a reply to a relay agent or to a client's
// address, and every DHCP reply).
class RecordingSender : public CBootpSender {
public:
    struct Sent {
        BootpMessage message;
        int interfaceIndex;
    };
    struct Reply {
        std::vector<std::uint8_t> bytes;
        ReplyRoute route;
    };

    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) override {
        all.push_back({{bytes.begin(), bytes.end()}, route});
        if (IsBootpBroadcast(bytes, route)) {
            sent.push_back(
                {BootpMessage::FromDatagram(bytes.data(), bytes.size()), route.m_nInterfaceIndex});
            return true;
        }
        replies.push_back({{bytes.begin(), bytes.end()}, route});
        return replyTaken;
    }

    std::vector<Sent> sent;
    std::vector<Reply> replies;
    std::vector<Reply> all; // both, in the order they left
    // What Send says of a reply: false plays a send the system refused.
    bool replyTaken = true;

private:
    // A BOOTP record carries no DHCP message type, except the reset's (FORCERENEW).
    static bool IsBootpBroadcast(std::span<const std::uint8_t> bytes, const ReplyRoute& route) {
        constexpr std::uint8_t kForceRenew = 9;
        if (route.m_kind != ReplyRoute::Kind::Broadcast || bytes.size() != bootp::kMessageSize)
            return false;
        const auto type = DhcpOptions::Read(bytes).MessageType();
        return !type || *type == kForceRenew;
    }
};
