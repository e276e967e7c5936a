#pragma once

#include "wire/BootpMessage.h"
#include "wire/EipConstants.h"
#include "wire/ModbusRegisterMap.h"

#include <QHostAddress>
#include <QString>

#include <array>
#include <cstdint>

enum class SimProtocols { None, Eip, Modbus, Both };

// What the device says about itself, over both protocols.
struct SimIdentity {
    QString m_strName = QStringLiteral("Virtual I/O Adapter"); // 1 to 32 characters
    std::uint8_t m_nRevisionMajor = 1;
    std::uint8_t m_nRevisionMinor = 5;
    std::uint16_t m_wReleaseMonthDay = 0x0813; // hexadecimal digits: 0x0813 is 08/13
    std::uint16_t m_wReleaseYear = 0x2018;
    std::uint16_t m_wVendorId = 0xFFF0;
    std::uint16_t m_wDeviceType = 0x000C; // communications adapter
    std::uint16_t m_wProductCode = 0x0101;
};

// Ways to misbehave, for the program's own tests of its error paths.
struct SimFaults {
    bool m_bNoAnswer = false;       // the TCP ports are not even opened
    int m_nDelayMs = 0;             // every TCP answer leaves this much later
    bool m_bWriteException = false; // Modbus writes get exception 04
    int m_nCipBusyCount = 0;        // the first N CIP requests get "resource unavailable"
    bool m_bMute = false;           // connections are accepted, requests read, nothing answered
};

struct SimConfig {
    std::array<std::uint8_t, 6> m_mac{};
    int m_nCount = 1; // devices on the BOOTP side; only the first serves the TCP protocols
    SimIdentity m_identity;
    SimProtocols m_protocols = SimProtocols::Both;

    // A starting static address turns the BOOTP switch off; empty means BOOTP, no address.
    QString m_strStaticIp;
    QString m_strStaticMask;
    QString m_strStaticGateway;

    QHostAddress m_listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    quint16 m_nEipPort = eip::kTcpPort;       // 0: any free port
    quint16 m_nModbusPort = modbus::kTcpPort; // 0: any free port
    // ListIdentity by UDP, unicast and broadcast, on every address; 0: any free port.
    quint16 m_nDiscoveryPort = eip::kUdpPort;

    int m_nBootpIntervalMs = 2000;
    int m_nRebootDelayMs = 1000;
    QString m_strApplyInterface; // put the address given by BOOTP on this interface
    QString m_strInterface;      // send and receive BOOTP on this interface only
    bool m_bVerbose = false;

    // Where BOOTP goes. The program uses the real ports and the broadcast address; tests turn
    // the BOOTP side off or point it elsewhere.
    bool m_bBootpClient = true;
    quint16 m_nBootpClientPort = bootp::kClientPort;
    QHostAddress m_bootpServer = QHostAddress(QHostAddress::Broadcast);
    quint16 m_nBootpServerPort = bootp::kServerPort;

    // A message that stays incomplete this long ends its connection, so a peer that stops
    // mid-frame cannot hold a connection open for ever.
    int m_nFrameTimeoutMs = 10000;

    SimFaults m_faults;
};

// The maker's OUI followed by 00-00-01.
std::array<std::uint8_t, 6> DefaultSimMac();
// The default device, serving the given protocols on free loopback ports, without its BOOTP
// side: what tests, benchmarks and the screenshot tool start in their own process.
SimConfig LoopbackSimDevice(SimProtocols protocols = SimProtocols::Both);
// The MAC of the device at index within a --count group: the first MAC plus index, carried
// across all six bytes.
std::array<std::uint8_t, 6> SimMacAt(const std::array<std::uint8_t, 6>& first, int index);
