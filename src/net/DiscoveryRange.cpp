/*
 * Turns the text of a discovery range into the list of addresses to probe. Parse looks for a slash
 * first, then a dash, and otherwise takes the text as one address. The first two forms are reduced
 * to a first and a last value, which span checks and expands. The reason is written only on
 * failure.
 */
#include "DiscoveryRange.h"

namespace discoveryrange {

namespace {

std::optional<std::vector<Ipv4Address>> span(std::uint64_t first, std::uint64_t last,
                                             QString* why) {
    if (last < first) {
        if (why)
            *why = QStringLiteral("the range ends before it begins");
        return std::nullopt;
    }
    // Both ends count, so x.0 to x.255 is exactly 256 and passes. The check comes before the list
    // is filled, so a huge range allocates nothing.
    if (last - first + 1 > kMaxAddresses) {
        if (why)
            *why = QStringLiteral("more than %1 addresses").arg(kMaxAddresses);
        return std::nullopt;
    }
    std::vector<Ipv4Address> out;
    for (std::uint64_t v = first; v <= last; ++v)
        out.push_back(Ipv4Address::FromValue(std::uint32_t(v)));
    return out;
}

} // namespace

std::optional<std::vector<Ipv4Address>> Parse(const QString& text, QString* why) {
    const QString t = text.trimmed();
    auto notAnAddress = [why](const QString& part) -> std::optional<std::vector<Ipv4Address>> {
        if (why)
            *why = QStringLiteral("not an address: %1").arg(part);
        return std::nullopt;
    };
    if (const qsizetype slash = t.indexOf(QLatin1Char('/')); slash >= 0) {
        const auto base = Ipv4Address::Parse(t.left(slash));
        if (!base)
            return notAnAddress(t.left(slash));
        bool ok = false;
        const QString lengthText = t.mid(slash + 1);
        const int length = lengthText.toInt(&ok);
        // The size check turns away texts such as "024", which toInt would accept.
        if (!ok || length < 0 || length > 32 || lengthText.size() > 2) {
            if (why)
                *why = QStringLiteral("not a prefix length: %1").arg(lengthText);
            return std::nullopt;
        }
        const std::uint64_t size = std::uint64_t(1) << (32 - length);
        const std::uint64_t network = base->value() & ~(size - 1);
        // A network of four or more addresses has a network and a broadcast address, which
        // no device holds.
        if (size >= 4)
            return span(network + 1, network + size - 2, why);
        // A /31 gives both its addresses and a /32 the one address itself.
        return span(network, network + size - 1, why);
    }
    if (const qsizetype dash = t.indexOf(QLatin1Char('-')); dash >= 0) {
        const auto first = Ipv4Address::Parse(t.left(dash).trimmed());
        if (!first)
            return notAnAddress(t.left(dash).trimmed());
        const auto last = Ipv4Address::Parse(t.mid(dash + 1).trimmed());
        if (!last)
            return notAnAddress(t.mid(dash + 1).trimmed());
        return span(first->value(), last->value(), why);
    }
    const auto one = Ipv4Address::Parse(t);
    if (!one)
        return notAnAddress(t);
    return std::vector<Ipv4Address>{*one};
}

} // namespace discoveryrange
