#pragma once

struct BootpMessage;

// Where outgoing BOOTP datagrams go. The server socket is the real one; tests put a recorder
// in its place to see exactly what would have left the host.
class CBootpSender {
public:
    virtual ~CBootpSender() = default;
    // Sends the 300 bytes to the client port's broadcast address. interfaceIndex names the
    // interface to leave through; 0 lets the routing table decide. Failures are not reported.
    virtual void SendDatagram(const BootpMessage& message, int interfaceIndex) = 0;
};
