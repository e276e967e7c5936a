#pragma once

#include "common/Ipv4Address.h"

#include <cstdint>
#include <span>

struct BootpMessage;

// Where a reply to a request goes.
struct ReplyRoute {
    enum class Kind {
        Broadcast, // the client port of the limited broadcast, on the request's link
        Relay,     // the server port of the relay agent that forwarded the request (giaddr)
        Client,    // the client port of the address the client already has (ciaddr)
    };
    Kind m_kind = Kind::Broadcast;
    Ipv4Address m_address; // the relay's or the client's address; unused for a broadcast
    // The interface to leave through; 0 lets the routing table decide.
    int m_nInterfaceIndex = 0;
};

// Where outgoing BOOTP datagrams go. The server socket is the real one; tests put a recorder
// in its place to see exactly what would have left the host.
class CBootpSender {
public:
    virtual ~CBootpSender() = default;
    // Sends the 300 bytes to the client port's broadcast address. interfaceIndex names the
    // interface to leave through; 0 lets the routing table decide. Failures are not reported.
    virtual void SendDatagram(const BootpMessage& message, int interfaceIndex) = 0;
    // Sends a reply of any length the way route says. True when the system took it.
    virtual bool SendReply(std::span<const std::uint8_t> bytes, const ReplyRoute& route) = 0;
};
