#pragma once

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <vector>

class CSimDevice;
struct SimConfig;

// The devices' answer to an EtherNet/IP scanner: a ListIdentity request that comes by UDP,
// to the device's address or by broadcast, is answered by every device of the group that is
// up, each with its own identity item.
class CSimDiscoveryResponder : public QObject {
    Q_OBJECT
public:
    CSimDiscoveryResponder(std::vector<CSimDevice*> devices, const SimConfig& config,
                           QObject* parent = nullptr);

    // Binds the discovery port on every address; the port picked is kept for a rebind.
    bool Open(QString* error);
    void Close();
    quint16 Port() const { return m_nPort; }

private:
    void onReadyRead();

    std::vector<CSimDevice*> m_devices;
    const SimConfig& m_config;
    QUdpSocket m_socket;
    quint16 m_nPort;
};
