#pragma once

#include "CSimCipResponder.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <cstdint>
#include <memory>

class CSimDevice;
class CSimEipConnection;
struct SimConfig;

// The EtherNet/IP adapter's TCP side: listens while the device is up, accepts any number of
// connections, and drops them all when the device goes down.
class CSimEipServer : public QObject {
    Q_OBJECT
public:
    CSimEipServer(CSimDevice& device, const SimConfig& config, QObject* parent = nullptr);
    ~CSimEipServer() override;

    // Listens on the configured address and port; once a port has been picked it is kept, so
    // the device comes back on the same port after a reboot.
    bool Listen(QString* error);
    void Close();
    quint16 Port() const { return m_nPort; }

signals:
    void rebootRequested();

private:
    void onNewConnection();

    CSimDevice& m_device;
    const SimConfig& m_config;
    CSimCipResponder m_responder;
    QTcpServer m_server;
    QHostAddress m_address;
    quint16 m_nPort;
    std::uint32_t m_nNextSession = 0x00010001;
};
