/*
 * Accepts the TCP connections of one device and gives each its own CSimEipConnection, a child of
 * the server. They share one responder, so the busy count runs across all connections. A reboot
 * asked for by a connection is passed on as the server's own signal.
 */
#include "CSimEipServer.h"

#include "CSimDevice.h"
#include "CSimEipConnection.h"
#include "SimConfig.h"

#include <QTcpSocket>

CSimEipServer::CSimEipServer(CSimDevice& device, const SimConfig& config, QObject* parent)
    : QObject(parent), m_device(device), m_config(config),
      m_responder(device, config.m_faults.m_nCipBusyCount), m_address(config.m_listenAddress),
      m_nPort(config.m_nEipPort) {
    connect(&m_server, &QTcpServer::newConnection, this, &CSimEipServer::onNewConnection);
}

CSimEipServer::~CSimEipServer() {
    Close();
}

bool CSimEipServer::Listen(QString* error) {
    if (m_server.isListening())
        return true;
    if (!m_server.listen(m_address, m_nPort)) {
        if (error)
            *error =
                QStringLiteral("EtherNet/IP port %1: %2").arg(m_nPort).arg(m_server.errorString());
        return false;
    }
    // With port 0 the system picks one; keeping it lets a Listen after Close use the same port
    // again.
    m_nPort = m_server.serverPort();
    return true;
}

void CSimEipServer::Close() {
    m_server.close();
    // Abort leads to finished and so to deleteLater, which leaves the objects in this list valid
    // until the loop is over.
    for (CSimEipConnection* c : findChildren<CSimEipConnection*>(Qt::FindDirectChildrenOnly))
        c->Abort();
}

void CSimEipServer::onNewConnection() {
    // One newConnection signal may stand for several waiting sockets, so all are taken.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* connection =
            new CSimEipConnection(socket, m_device, m_responder, m_nNextSession++, m_nPort,
                                  m_config.m_faults, m_config.m_nFrameTimeoutMs, this);
        connect(connection, &CSimEipConnection::finished, this,
                [](CSimEipConnection* c) { c->deleteLater(); });
        // Queued, so that the connection that asked has finished its own work first.
        connect(connection, &CSimEipConnection::rebootRequested, this,
                &CSimEipServer::rebootRequested, Qt::QueuedConnection);
    }
}
