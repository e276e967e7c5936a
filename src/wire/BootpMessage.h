#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "common/Ports.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bootp {
inline constexpr int kMessageSize = 300;
// op to file: the part of the record every request must hold whole. The intake takes nothing
// shorter, so that no reply is ever much larger than the datagram that asked for it.
inline constexpr std::size_t kFixedPartSize = 236;
inline constexpr std::uint16_t kServerPort = ports::kBootpServer;
inline constexpr std::uint16_t kClientPort = ports::kBootpClient;
inline constexpr char kBroadcastAddress[] = "255.255.255.255";
// Replies to bound devices always carry this transaction ID, "4046586826" as the tables show it
// (bytes CA 03 32 F1 on the wire); the maker's devices accept a reply whatever its xid.
inline constexpr std::uint32_t kFixedTransactionId = 0xF13203CAu;
static_assert(kFixedTransactionId == 4046586826u);
inline constexpr std::uint8_t kOpRequest = 1;
inline constexpr std::uint8_t kOpReply = 2;
inline constexpr std::uint8_t kHtypeEthernet = 1;
inline constexpr std::uint8_t kHlenEthernet = 6;
} // namespace bootp

// The fixed 300-byte BOOTP record (RFC 951 with RFC 1542 flags and an RFC 1048 vendor area).
struct BootpMessage {
    static constexpr int kOffOp = 0;
    static constexpr int kOffHtype = 1;
    static constexpr int kOffHlen = 2;
    static constexpr int kOffHops = 3;
    static constexpr int kOffXid = 4;
    static constexpr int kOffSecs = 8;
    static constexpr int kOffFlags = 10;
    static constexpr int kOffCiaddr = 12;
    static constexpr int kOffYiaddr = 16;
    static constexpr int kOffSiaddr = 20;
    static constexpr int kOffGiaddr = 24;
    static constexpr int kOffChaddr = 28;
    static constexpr int kOffSname = 44;
    static constexpr int kOffFile = 108;
    static constexpr int kOffVend = 236;
    static constexpr int kChaddrSize = 16;
    static constexpr int kSnameSize = 64;
    static constexpr int kFileSize = 128;
    static constexpr int kVendSize = 64;
    static constexpr int kMaxDomainNameLength = 16; // of the domain name option

    std::array<std::uint8_t, bootp::kMessageSize> bytes{};

    std::uint8_t op() const { return bytes[kOffOp]; }
    std::uint8_t htype() const { return bytes[kOffHtype]; }
    const char* data() const { return reinterpret_cast<const char*>(bytes.data()); }

    // Takes in a received datagram: its first 300 bytes, zero after the end of a short one.
    static BootpMessage FromDatagram(const void* data, std::size_t length);
};

// What every reply says of the server: the host interface chosen last and the host's
// resolver settings, as the host parameters give them.
struct BootpServerInfo {
    Ipv4Address m_hostIp;
    Ipv4Address m_hostMask;
    Ipv4Address m_hostGateway;
    Ipv4Address m_dnsServer;
    Ipv4Address m_secondDns;
    QString m_strHostName;   // the first 64 characters are carried
    QString m_strDomainName; // the first 16 characters are carried
};

// Readings of a received request, as the lists show them.
QString MacText(const BootpMessage& message);
QString TransactionIdText(const BootpMessage& message);
QString ClientAddressText(const BootpMessage& message);
MacAddress ClientMac(const BootpMessage& message);
// yiaddr: the address a reply hands out.
Ipv4Address YourAddress(const BootpMessage& message);
std::uint32_t TransactionId(const BootpMessage& message);

// The transaction ID texts of the tables as a value: decimal digits after white space, up to
// the first other character, saturating at 4294967295. It never fails.
std::uint32_t TransactionIdTextToValue(QStringView text);

// How a reply lays out what it carries.
enum class BootpReplyLayout {
    // The maker's fixed layout, every byte in its place: the gateway in giaddr as well as in
    // option 3, and option 6 with two addresses even where one is 0.0.0.0.
    Maker,
    // For standard BOOTP clients (RFC 951, RFC 2132): giaddr 0.0.0.0, as a request that no
    // relay agent carried has it, and option 6 with only the DNS servers that are set, left
    // out when none is (RFC 2132 allows no empty list, and 0.0.0.0 is no server).
    Standard,
};

// Builders of the three outgoing datagrams. Each fills every byte and returns 300.
int BuildBoundReply(BootpMessage& message, Ipv4Address ip, const MacAddress& mac, Ipv4Address mask,
                    Ipv4Address gateway, std::uint32_t transactionId, const BootpServerInfo& server,
                    BootpReplyLayout layout = BootpReplyLayout::Maker);
// The reply for an assigned address: the server's own mask and gateway.
int BuildAssignedReply(BootpMessage& message, Ipv4Address ip, const MacAddress& mac,
                       std::uint32_t transactionId, const BootpServerInfo& server,
                       BootpReplyLayout layout = BootpReplyLayout::Maker);
int BuildResetDatagram(BootpMessage& message, const MacAddress& resetMac);

// The device side of the record: what an adapter without an address broadcasts, and how it
// reads what comes back.
// A BOOTREQUEST for mac with the given xid (stored least significant byte first): magic
// cookie and End in the vendor area, every other byte zero. Returns 300.
int BuildBootRequest(BootpMessage& message, const MacAddress& mac, std::uint32_t xid);
// The value of the first vendor option with this code, when the vendor area starts with the
// magic cookie and the option lies wholly inside the record before End.
std::optional<std::vector<std::uint8_t>> VendorOption(const BootpMessage& message,
                                                      std::uint8_t code);
// A BOOTREPLY whose option 53 is the single byte 9: the order to go back to network defaults.
bool IsResetDatagram(const BootpMessage& message);
