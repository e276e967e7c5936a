#pragma once

#include "common/Ipv4Address.h"

#include <cstdint>
#include <span>

// Where an outgoing datagram goes.
struct ReplyRoute {
    enum class Kind {
        Broadcast, // the client port of the limited broadcast, through the interface below
        Relay,     // the server port of the relay agent that forwarded the request (giaddr)
        Client,    // the client port of the address the client already has (ciaddr)
    };
    Kind m_kind = Kind::Broadcast;
    Ipv4Address m_address; // the relay's or the client's address; unused for a broadcast
    // The interface to leave through; 0 lets the routing table decide.
    int m_nInterfaceIndex = 0;
};

// Where outgoing BOOTP and DHCP datagrams go: every one that leaves, replies and resets
// alike, takes this one way. The server socket is the real one; tests put a recorder in its
// place to see exactly what would have left the host.
class CBootpSender {
public:
    virtual ~CBootpSender() = default;
    // Sends the bytes (a 300-byte BOOTP record, or a DHCP reply) the way route says. True
    // when the system took them.
    virtual bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) = 0;
};
