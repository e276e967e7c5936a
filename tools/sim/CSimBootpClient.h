#pragma once

#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <vector>

class CSimDevice;
struct SimConfig;

// The devices' BOOTP side, one socket for all of them: every interval each device that wants
// an address broadcasts a BOOTREQUEST with a fresh xid; a BOOTREPLY for a device's MAC gives
// it its address (whatever the xid), and a reset datagram sends it back to network defaults.
class CSimBootpClient : public QObject {
    Q_OBJECT
public:
    CSimBootpClient(std::vector<CSimDevice*> devices, const SimConfig& config,
                    QObject* parent = nullptr);

    bool Open(QString* error);
    void Close();
    // Sends a request for the device now, when it wants an address.
    void AskNow(CSimDevice* device);

signals:
    void message(const QString& line);

private:
    void onTick();
    void onReadyRead();
    void sendRequest(CSimDevice* device);

    std::vector<CSimDevice*> m_devices;
    const SimConfig& m_config;
    QUdpSocket m_socket;
    QTimer m_timer;
    bool m_bSendErrorShown = false;
};
