#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct HostNetworkParams;

namespace bootp {
inline constexpr int kMessageSize = 300;
inline constexpr std::uint16_t kServerPort = 67;
inline constexpr std::uint16_t kClientPort = 68;
inline constexpr char kBroadcastAddress[] = "255.255.255.255";
// Replies to bound devices always carry this transaction ID (bytes CA 03 32 F1 on the wire);
// the maker's devices accept a reply whatever its xid.
inline constexpr char kFixedTransactionId[] = "4046586826";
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

    std::array<std::uint8_t, bootp::kMessageSize> bytes{};

    std::uint8_t op() const { return bytes[kOffOp]; }
    std::uint8_t htype() const { return bytes[kOffHtype]; }
    const char* data() const { return reinterpret_cast<const char*>(bytes.data()); }

    // Takes in a received datagram: its first 300 bytes, zero after the end of a short one.
    static BootpMessage FromDatagram(const void* data, std::size_t length);
};

// Readings of a received request, as the lists show them.
QString MacText(const BootpMessage& message);
QString TransactionIdText(const BootpMessage& message);
QString ClientAddressText(const BootpMessage& message);

// Conversions from the texts the tables hold. They never fail: every input gives bytes.
std::array<std::uint8_t, 4> AddressTextToBytes(QStringView text);
std::array<std::uint8_t, 6> MacTextToBytes(QStringView text);
std::uint8_t HexTextToByte(QStringView text);
std::uint32_t TransactionIdTextToValue(QStringView text);

// Builders of the three outgoing datagrams. Each fills every byte and returns 300.
int BuildBoundReply(BootpMessage& message, QStringView ip, QStringView mac, QStringView mask,
                    QStringView gateway, QStringView transactionId, const HostNetworkParams& host);
int BuildAssignedReply(BootpMessage& message, QStringView ip, QStringView mac,
                       QStringView transactionId, const HostNetworkParams& host);
int BuildResetDatagram(BootpMessage& message, QStringView resetMac);

// The device side of the record: what an adapter without an address broadcasts, and how it
// reads what comes back.
// A BOOTREQUEST for mac with the given xid (stored least significant byte first): magic
// cookie and End in the vendor area, every other byte zero. Returns 300.
int BuildBootRequest(BootpMessage& message, const std::array<std::uint8_t, 6>& mac,
                     std::uint32_t xid);
// The value of the first vendor option with this code, when the vendor area starts with the
// magic cookie and the option lies wholly inside the record before End.
std::optional<std::vector<std::uint8_t>> VendorOption(const BootpMessage& message,
                                                      std::uint8_t code);
// A BOOTREPLY whose option 53 is the single byte 9: the order to go back to network defaults.
bool IsResetDatagram(const BootpMessage& message);
