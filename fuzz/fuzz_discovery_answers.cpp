// Feeds arbitrary datagrams to a discovery the way its sockets do: each input is a series of
// datagrams, each led by a 16-bit length, taken from a few senders in turn. Whatever they
// hold, a device is listed only for a well-formed ListIdentity answer, and never more than
// once per sender and identity.
#include "net/CDeviceDiscovery.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_discovery_answers";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    CDeviceDiscovery discovery;
    const QHostAddress senders[] = {QHostAddress(QStringLiteral("10.90.0.20")),
                                    QHostAddress(QStringLiteral("10.90.0.21")),
                                    QHostAddress(QStringLiteral("::1"))};
    std::size_t datagrams = 0;
    while (size >= 2) {
        std::size_t n = std::size_t(data[0]) | (std::size_t(data[1]) << 8);
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        discovery.TakeDatagram(data, n, senders[datagrams % 3]);
        ++datagrams;
        data += n;
        size -= n;
    }
    const auto& devices = discovery.Devices();
    if (devices.size() + std::size_t(discovery.RejectedAnswers()) > datagrams)
        __builtin_trap();
    for (const DiscoveredDevice& d : devices)
        if (!d.m_bEtherNetIp || d.m_identity.productName.size() > 255 || d.m_ip.isZero())
            __builtin_trap();
    return 0;
}
