#pragma once

#include "wire/ListIdentity.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <map>
#include <vector>

class CSimDevice;
struct SimConfig;

// The devices' answer to an EtherNet/IP scanner: a ListIdentity request that comes by UDP,
// to the device's address or by broadcast, is answered by every device of the group that is
// up, each with its own identity item.
//
// As real devices do, a request that came by broadcast is answered after a random time below
// its Max Response Delay (each device its own), so that a network of devices does not answer
// at once; a request to the device's own address is answered at once. The answers wait on a
// timer, never by blocking, and at most kMaxWaitingRequests requests' answers wait at a time:
// a request beyond that is not answered, as a device with no room left does.
class CSimDiscoveryResponder : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaitingRequests = 8;

    CSimDiscoveryResponder(std::vector<CSimDevice*> devices, const SimConfig& config,
                           QObject* parent = nullptr);

    // Binds the discovery port on every address; the port picked is kept for a rebind.
    bool Open(QString* error);
    // Closes the port; answers still waiting are not sent.
    void Close();
    quint16 Port() const { return m_nPort; }

private:
    struct Waiting {
        const CSimDevice* device = nullptr;
        listidentity::Context context{};
        QHostAddress to;
        quint16 port = 0;
    };
    void onReadyRead();
    // A request to this address came to the device itself, not by broadcast.
    bool IsOwnAddress(const QHostAddress& destination, QList<QHostAddress>& own) const;
    void Answer(const CSimDevice& device, const listidentity::Context& context,
                const QHostAddress& to, quint16 port);
    void SendDue();

    std::vector<CSimDevice*> m_devices;
    const SimConfig& m_config;
    QUdpSocket m_socket;
    quint16 m_nPort;
    // Answers in the order they are due, by m_clock's milliseconds.
    std::multimap<qint64, Waiting> m_waiting;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
