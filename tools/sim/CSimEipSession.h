#pragma once

#include "CSimCipResponder.h"
#include "wire/EncapsulationHeader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class CSimDevice;

// One TCP connection's view of the encapsulation: its registered session and the answer to
// each whole message. Knows nothing of sockets, so every byte sequence can be fed to it.
class CSimEipSession {
public:
    CSimEipSession(CSimDevice& device, CSimCipResponder& responder, std::uint32_t sessionHandle,
                   quint16 tcpPort);

    struct Outcome {
        std::vector<std::uint8_t> reply; // empty: nothing is sent back
        bool close = false;              // end the connection (after the reply, if any)
        bool reboot = false;             // reboot the device once the reply is out
    };
    // data holds exactly one message: its header and as many bytes as its length field says.
    Outcome HandleMessage(const std::uint8_t* data, std::size_t length);

    std::uint32_t RegisteredSession() const { return m_nSession; }

private:
    Outcome registerSession(const EncapsulationHeader& header, std::span<const std::uint8_t> body);
    Outcome sendRRData(const EncapsulationHeader& header, std::span<const std::uint8_t> body);
    std::vector<std::uint8_t> listIdentity() const;
    static std::vector<std::uint8_t> listServices();

    CSimDevice& m_device;
    CSimCipResponder& m_responder;
    std::uint32_t m_nOfferedSession;
    std::uint32_t m_nSession = 0;
    quint16 m_nTcpPort;
};
