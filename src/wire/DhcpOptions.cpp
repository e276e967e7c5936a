#include "DhcpOptions.h"

#include "common/Bytes.h"
#include "wire/BootpMessage.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kMagicCookie[4] = {99, 130, 83, 99};

// Walks the options of one field, handing each complete option (code and value) to visit.
// Pad is passed over and End ends the field. An option whose length byte or value does not
// fit in what is left of the field is cut off: the walk ends there, and says so.
template <typename Visit> bool walkField(ByteReader field, Visit&& visit) {
    while (field.has(1)) {
        const std::uint8_t code = field.u8();
        if (code == dhcp::kOptPad)
            continue;
        if (code == dhcp::kOptEnd)
            return true;
        if (!field.has(1))
            return false;
        const std::uint8_t length = field.u8();
        if (!field.has(length))
            return false;
        visit(code, field.take(length));
    }
    return true;
}

struct Field {
    std::size_t offset;
    std::size_t size;
};

} // namespace

DhcpOptions DhcpOptions::Read(std::span<const std::uint8_t> datagram) {
    DhcpOptions options;
    ByteReader whole(datagram.first(std::min(datagram.size(), dhcp::kMaxDatagram)));
    const auto cookie = whole.at(dhcp::kOffCookie).take(sizeof kMagicCookie);
    if (!whole.ok() || !std::equal(cookie.begin(), cookie.end(), kMagicCookie))
        return options;
    options.m_bCookie = true;

    // The fields that hold options, in the order they are read: the vendor area to the end of
    // the datagram, then what option 52 of the vendor area names, file before sname.
    Field fields[3] = {{dhcp::kOffOptions, whole.size() - dhcp::kOffOptions}, {0, 0}, {0, 0}};
    int fieldCount = 1;
    const auto fieldReader = [&](const Field& f) {
        return ByteReader(datagram.data(), datagram.size()).at(f.offset).sub(f.size);
    };
    walkField(fieldReader(fields[0]), [&](std::uint8_t code, std::span<const std::uint8_t> v) {
        if (code == dhcp::kOptOverload && v.size() == 1 && options.m_nOverload == 0)
            options.m_nOverload = v[0] & (dhcp::kOverloadFile | dhcp::kOverloadSname);
    });
    if (options.m_nOverload & dhcp::kOverloadFile)
        fields[fieldCount++] = {BootpMessage::kOffFile, BootpMessage::kFileSize};
    if (options.m_nOverload & dhcp::kOverloadSname)
        fields[fieldCount++] = {BootpMessage::kOffSname, BootpMessage::kSnameSize};

    // First the length of each option with its pieces joined, then the values in place.
    bool complete = true;
    for (int i = 0; i < fieldCount; ++i)
        complete &= walkField(fieldReader(fields[i]), [&](std::uint8_t code, auto value) {
            if (i > 0 && code == dhcp::kOptOverload)
                return;
            options.m_present[code] = true;
            options.m_length[code] = std::uint16_t(options.m_length[code] + value.size());
        });
    options.m_bCutOff = !complete;
    std::size_t next = 0;
    std::array<std::uint16_t, kCodes> filled{};
    for (std::size_t code = 0; code < kCodes; ++code) {
        options.m_start[code] = std::uint16_t(next);
        next += options.m_length[code];
    }
    if (next > kValueBytes) // cannot happen for a datagram of at most kMaxDatagram bytes
        return DhcpOptions();
    for (int i = 0; i < fieldCount; ++i)
        walkField(fieldReader(fields[i]), [&](std::uint8_t code, auto value) {
            if (i > 0 && code == dhcp::kOptOverload)
                return;
            ByteWriter out(options.m_values);
            out.at(options.m_start[code] + filled[code]).bytes(value);
            filled[code] = std::uint16_t(filled[code] + value.size());
        });
    return options;
}

std::span<const std::uint8_t> DhcpOptions::Value(std::uint8_t code) const {
    return std::span<const std::uint8_t>(m_values).subspan(m_start[code], m_length[code]);
}

std::optional<std::uint8_t> DhcpOptions::MessageType() const {
    const auto value = Value(dhcp::kOptMessageType);
    if (!Has(dhcp::kOptMessageType) || value.size() != 1)
        return std::nullopt;
    return value[0];
}

std::optional<Ipv4Address> DhcpOptions::Address(std::uint8_t code) const {
    const auto value = Value(code);
    if (!Has(code) || value.size() != 4)
        return std::nullopt;
    Ipv4Address::Octets octets{};
    ByteReader(value).copyTo(octets);
    return Ipv4Address(octets);
}
