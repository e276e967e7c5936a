#pragma once

#include "CSimEipSession.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <vector>

class QTcpSocket;
class CSimDevice;
struct SimFaults;

// One accepted EtherNet/IP connection: collects the stream into whole messages, hands each to
// the session, and writes the answers, late when the delay fault asks for it.
class CSimEipConnection : public QObject {
    Q_OBJECT
public:
    CSimEipConnection(QTcpSocket* socket, CSimDevice& device, CSimCipResponder& responder,
                      std::uint32_t sessionHandle, quint16 tcpPort, const SimFaults& faults,
                      int frameTimeoutMs, QObject* parent = nullptr);

    // Closes the connection at once, as a device going down does.
    void Abort();

signals:
    void finished(CSimEipConnection* connection);
    void rebootRequested();

private:
    void onReadyRead();
    void takeMessages();
    void deliver(const CSimEipSession::Outcome& outcome);
    void end();

    QTcpSocket* m_socket;
    CSimEipSession m_session;
    const SimFaults& m_faults;
    std::vector<std::uint8_t> m_buffer;
    QTimer m_frameTimer;
    bool m_bEnded = false;
};
