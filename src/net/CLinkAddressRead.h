#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "wire/EipConstants.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

class CEipMessaging;

// Reads an EtherNet/IP device's own MAC, the Physical Address of its Ethernet Link object,
// without waiting: Start sends the request and returns, finished() follows once the answer
// came, the device failed, or the answer bound ran out. It is for the event loop's own
// work (the binding watch looks in the background), where a device window's wait would
// hold every other look. What the device sends is taken by CEipMessaging's bounded readers;
// only the six address bytes of a plain success are kept.
class CLinkAddressRead : public QObject {
    Q_OBJECT
public:
    explicit CLinkAddressRead(QObject* parent = nullptr);
    ~CLinkAddressRead() override;

    // False when nothing was sent (finished() does not follow).
    bool Start(Ipv4Address device, quint16 port = eip::kTcpPort, int boundMs = kDefaultBoundMs);
    // Stops a read under way; finished() does not follow.
    void Stop();
    // The device's MAC; nothing until finished(), or when the device gave none.
    const std::optional<MacAddress>& mac() const { return m_mac; }
    bool IsRunning() const { return m_nHandle != 0; }

    static constexpr int kDefaultBoundMs = 1000;

signals:
    void finished();

private:
    void Settle();

    std::unique_ptr<CEipMessaging> m_messaging;
    QTimer m_bound;
    QElapsedTimer m_clock; // since the send
    int m_nBoundMs = kDefaultBoundMs;
    std::uint32_t m_nHandle = 0;
    std::optional<MacAddress> m_mac;
};
