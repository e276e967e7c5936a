/*
 * Checks addresses with 32-bit arithmetic and returns the findings as sentences, keeping no state
 * between calls. Warnings starts from texts and judges the binding first against the interface's
 * network, then against the network its own mask gives; Findings does only the second, on parsed
 * addresses. Both go through ownNetworkOf, ownNetworkLines and maskLine, so the same slip reads
 * the same in either. The lines they return are the input of FindingsReason and
 * SendAnywayQuestion, which only join text.
 */
#include "BindingCheck.h"

#include "common/Ipv4Address.h"

#include <bit>
#include <optional>

namespace bindingcheck {

namespace {

bool isContiguous(std::uint32_t mask) {
    const std::uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

// m_nBase must already have its host bits cleared, as networkOf and ownNetworkOf do; with a host
// bit left in it, Contains would match no address.
struct Network {
    std::uint32_t m_nBase = 0;
    std::uint32_t m_nMask = 0;
    int m_nPrefix = 0;

    bool Contains(std::uint32_t address) const { return (address & m_nMask) == m_nBase; }
    std::uint32_t Broadcast() const { return m_nBase | ~m_nMask; }
    // Below /31 the first and last address of the network are no host's.
    bool HasNetworkAndBroadcast() const { return m_nPrefix < 31; }
};

std::optional<Network> networkOf(const HostInterface& host) {
    const auto address = Ipv4Address::Parse(host.m_strAddress);
    const auto mask = Ipv4Address::Parse(host.m_strMask);
    if (!address || !mask || address->isZero() || mask->isZero() || !isContiguous(mask->value()))
        return std::nullopt;
    return Network{address->value() & mask->value(), mask->value(), std::popcount(mask->value())};
}

QString networkText(const Network& net) {
    return QStringLiteral("%1/%2")
        .arg(Ipv4Address::FromValue(net.m_nBase).toText())
        .arg(net.m_nPrefix);
}

// The binding's own network: ip inside mask. None without a mask, or with a broken one.
std::optional<Network> ownNetworkOf(Ipv4Address ip, Ipv4Address mask) {
    if (mask.isZero() || !isContiguous(mask.value()))
        return std::nullopt;
    return Network{ip.value() & mask.value(), mask.value(), std::popcount(mask.value())};
}

// The findings against the binding's own network, without the mask line.
QStringList ownNetworkLines(Ipv4Address ip, Ipv4Address gateway, const Network& net) {
    QStringList lines;
    const QString where = QStringLiteral("its network ") + networkText(net);
    const std::uint32_t value = ip.value();
    if (net.HasNetworkAndBroadcast() && value == net.m_nBase)
        lines << QStringLiteral("%1 is the network address of %2.").arg(ip.toText(), where);
    else if (net.HasNetworkAndBroadcast() && value == net.Broadcast())
        lines << QStringLiteral("%1 is the broadcast address of %2.").arg(ip.toText(), where);
    // Tested apart from the address itself, so one binding can get both an address line and a
    // gateway line.
    if (!gateway.isZero() && !net.Contains(gateway.value()))
        lines << QStringLiteral("Gateway %1 is not in %2's network %3.")
                     .arg(gateway.toText(), ip.toText(), networkText(net));
    return lines;
}

QString maskLine(Ipv4Address mask) {
    return QStringLiteral("%1 is not a valid subnet mask.").arg(mask.toText());
}

} // namespace

QStringList Warnings(const QString& ip, const QString& mask, const QString& gateway,
                     const HostInterface& host) {
    QStringList lines;
    // A text that does not parse leaves its optional empty, which skips the checks that need it
    // and lets the others run.
    const auto ipAddress = Ipv4Address::Parse(ip.trimmed());
    const auto gatewayAddress = Ipv4Address::Parse(gateway.trimmed());
    const auto maskAddress = Ipv4Address::Parse(mask.trimmed());

    const auto net = networkOf(host);
    if (net) {
        const QString where =
            QStringLiteral("%1's network %2").arg(host.m_strName, networkText(*net));
        if (ipAddress) {
            const std::uint32_t value = ipAddress->value();
            const QString text = ipAddress->toText();
            // The chain gives at most one line for the address. Being outside the network comes
            // first, since the later cases only make sense inside it.
            if (!net->Contains(value))
                lines << QStringLiteral("%1 is not in %2.").arg(text, where);
            else if (net->HasNetworkAndBroadcast() && value == net->m_nBase)
                lines << QStringLiteral("%1 is the network address of %2.").arg(text, where);
            else if (net->HasNetworkAndBroadcast() && value == net->Broadcast())
                lines << QStringLiteral("%1 is the broadcast address of %2.").arg(text, where);
            else if (Ipv4Address::Parse(host.m_strAddress) == ipAddress)
                lines << QStringLiteral("%1 is %2's own address.").arg(text, host.m_strName);
        }
        if (gatewayAddress && !gatewayAddress->isZero() && !net->Contains(gatewayAddress->value()))
            lines
                << QStringLiteral("Gateway %1 is not in %2.").arg(gatewayAddress->toText(), where);
    }
    if (ipAddress && maskAddress) {
        // The same network as the interface's has been spoken of in the interface's words.
        const auto own = ownNetworkOf(*ipAddress, *maskAddress);
        if (own && !(net && net->m_nBase == own->m_nBase && net->m_nMask == own->m_nMask))
            lines << ownNetworkLines(*ipAddress, gatewayAddress.value_or(Ipv4Address()), *own);
    }
    if (maskAddress && !isContiguous(maskAddress->value()))
        lines << maskLine(*maskAddress);
    return lines;
}

QStringList Findings(Ipv4Address ip, Ipv4Address mask, Ipv4Address gateway) {
    QStringList lines;
    if (const auto own = ownNetworkOf(ip, mask))
        lines << ownNetworkLines(ip, gateway, *own);
    if (!isContiguous(mask.value()))
        lines << maskLine(mask);
    return lines;
}

QString FindingsReason(const QStringList& findings) {
    QStringList parts;
    // Taken by value because chop changes the line; the caller's list keeps its full stops.
    for (QString line : findings) {
        if (line.endsWith(QLatin1Char('.')))
            line.chop(1);
        parts << line;
    }
    return parts.join(QStringLiteral("; "));
}

QString SendAnywayQuestion(const QStringList& warnings) {
    if (warnings.isEmpty())
        return {};
    const QString question = QStringLiteral("Send anyway?");
    if (warnings.size() == 1)
        return warnings.front() + QLatin1Char(' ') + question;
    return warnings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + question;
}

} // namespace bindingcheck
