/*
 * Turns the byte stream of one TCP connection into encapsulation messages and writes back the
 * session's answers. onReadyRead fills the buffer, takeMessages cuts whole messages from it, and
 * deliver sends each outcome at once or after the fault delay. Timeout, disconnect, abort and
 * close all meet in end, which reports finished once; after that m_bEnded turns the other methods
 * into no-ops.
 */
#include "CSimEipConnection.h"

#include "SimConfig.h"

#include <QPointer>
#include <QTcpSocket>

CSimEipConnection::CSimEipConnection(QTcpSocket* socket, CSimDevice& device,
                                     CSimCipResponder& responder, std::uint32_t sessionHandle,
                                     quint16 tcpPort, const SimFaults& faults, int frameTimeoutMs,
                                     QObject* parent)
    : QObject(parent), m_socket(socket), m_session(device, responder, sessionHandle, tcpPort),
      m_faults(faults) {
    m_socket->setParent(this);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(frameTimeoutMs);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { end(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &CSimEipConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { end(); });
    // Bytes that came before the connect above may give no further readyRead. The call is queued
    // so that the creator can connect its own slots first.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CSimEipConnection::onReadyRead, Qt::QueuedConnection);
}

void CSimEipConnection::Abort() {
    if (m_bEnded)
        return;
    m_socket->abort();
    // abort on an open socket emits disconnected, which already runs end; this call covers a
    // socket that was no longer connected and otherwise does nothing.
    end();
}

void CSimEipConnection::onReadyRead() {
    if (m_bEnded)
        return;
    const QByteArray chunk = m_socket->readAll();
    if (m_faults.m_bMute)
        return; // read and forgotten: the peer waits for ever
    m_buffer.insert(m_buffer.end(), chunk.begin(), chunk.end());
    takeMessages();
}

void CSimEipConnection::takeMessages() {
    while (!m_bEnded) {
        const std::size_t size = EncapsulationMessageSize(m_buffer.data(), m_buffer.size());
        // Wait for more bytes while the size is not known or exceeds what is there: 20 bytes of a
        // 28-byte message stay in the buffer.
        if (size == 0 || size > m_buffer.size())
            break;
        const CSimEipSession::Outcome outcome = m_session.HandleMessage(m_buffer.data(), size);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(size));
        // Only the answer is late. The session has already handled the message, and the loop goes
        // on with the next one meanwhile.
        if (m_faults.m_nDelayMs > 0) {
            QPointer<CSimEipConnection> self(this);
            QTimer::singleShot(m_faults.m_nDelayMs, this, [self, outcome] {
                if (self)
                    self->deliver(outcome);
            });
            if (outcome.close || outcome.reboot)
                break; // nothing after these counts
        } else {
            deliver(outcome);
        }
    }
    // Part of a message is waiting: it must be complete before the timer runs out.
    if (!m_bEnded) {
        // More bytes do not restart a running timer, so a peer cannot stretch the limit by sending
        // little by little.
        if (m_buffer.empty())
            m_frameTimer.stop();
        else if (!m_frameTimer.isActive())
            m_frameTimer.start();
    }
}

void CSimEipConnection::deliver(const CSimEipSession::Outcome& outcome) {
    if (m_bEnded)
        return;
    // A peer that sends and never reads would make the answers pile up here without end.
    constexpr qint64 kMaxUnsent = 1 << 20;
    if (m_socket->bytesToWrite() > kMaxUnsent) {
        Abort();
        return;
    }
    if (!outcome.reply.empty())
        m_socket->write(reinterpret_cast<const char*>(outcome.reply.data()),
                        qint64(outcome.reply.size()));
    // A reboot goes before a close. The flush hands the reply to the system first, since an abort
    // during the reboot would discard what is still unsent.
    if (outcome.reboot) {
        m_socket->flush();
        emit rebootRequested();
        return;
    }
    if (outcome.close) {
        m_socket->flush();
        m_socket->disconnectFromHost(); // after what is still to be written
        end();
    }
}

void CSimEipConnection::end() {
    if (m_bEnded)
        return;
    // Set before the signal, so that a call coming back in from a listener finds the connection
    // ended and finished is not emitted twice.
    m_bEnded = true;
    m_frameTimer.stop();
    emit finished(this);
}
